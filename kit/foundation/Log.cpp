#include "kit/foundation/Log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

LogLevel levelFromEnvironment() {
    const char* value = std::getenv("ZEPA_LOG");
    if (!value) return LogLevel::Warning;
    const std::string text(value);
    if (text == "error") return LogLevel::Error;
    if (text == "info") return LogLevel::Info;
    if (text == "debug") return LogLevel::Debug;
    return LogLevel::Warning;
}

std::atomic<int> s_level {static_cast<int>(levelFromEnvironment())};
std::mutex s_writeMutex;

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Error:
        return "error";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Info:
        return "info";
    case LogLevel::Debug:
        return "debug";
    }
    return "";
}

} // namespace

void setLogLevel(LogLevel level) {
    s_level = static_cast<int>(level);
}

void logMessage(LogLevel level, std::string_view domain, std::string_view message) {
    if (static_cast<int>(level) > s_level.load()) return;
    std::lock_guard lock(s_writeMutex);
    std::fprintf(stderr, "zepa %s [%.*s] %.*s\n", levelName(level), static_cast<int>(domain.size()),
        domain.data(), static_cast<int>(message.size()), message.data());
}

std::string escapedForLog(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\x";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    return out;
}
