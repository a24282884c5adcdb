#pragma once

#include <string>
#include <string_view>

/// Process-wide log to stderr. Errors are logged once, where they are detected. The level
/// comes from the environment variable ZEPA_LOG (error, warning, info, debug; default warning).
/// Each message is written on one line with what escapedForLog escapes escaped (its backslashes
/// left as they are), whatever outside text it quotes. Any thread.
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

/// Outside text (a link, a name, a reason) made safe to quote to a person, in a log line, a
/// message at the terminal or a notice: control characters and backslashes are written as
/// escapes (\n, \0, \x7f, \\), so a text can neither end the line nor forge another; bytes that
/// are no UTF-8 as \xff; characters that show nothing or change how the text around them reads
/// (format characters such as a zero-width joiner or a bidi control, other default-ignorable
/// characters, separators other than the blank, unassigned code points) by their number, as
/// <U+200D>, so that "ba<U+200D>nk.example" never reads as bank.example.
std::string escapedForLog(std::string_view text);
