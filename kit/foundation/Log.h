#pragma once

#include <string>
#include <string_view>

/// Process-wide log to stderr. Errors are logged once, where they are detected. The level
/// comes from the environment variable ZEPA_LOG (error, warning, info, debug; default warning).
/// Any thread.
enum class LogLevel { Error = 0, Warning = 1, Info = 2, Debug = 3 };

void logMessage(LogLevel level, std::string_view domain, std::string_view message);
void setLogLevel(LogLevel level);

inline void logError(std::string_view domain, std::string_view message) {
    logMessage(LogLevel::Error, domain, message);
}
inline void logWarning(std::string_view domain, std::string_view message) {
    logMessage(LogLevel::Warning, domain, message);
}
inline void logInfo(std::string_view domain, std::string_view message) {
    logMessage(LogLevel::Info, domain, message);
}

/// Outside text made safe for one log line: control characters and backslashes are written as
/// escapes (\n, \0, \x7f, \\), so a text can neither end the line nor forge another.
std::string escapedForLog(std::string_view text);
