#include "kit/foundation/Log.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <atomic>
#include <cstdint>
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

/// Characters that show nothing, or change how the text around them reads, where they stand:
/// controls, format characters (joiners, bidi controls, the byte-order mark), separators other
/// than the plain blank, other default-ignorable characters, and unassigned code points.
bool isInvisible(UChar32 c) {
    if (c == ' ') return false;
    switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
    case U_UNASSIGNED:
        return true;
    default:
        return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    }
}

void appendByte(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

void appendCodePoint(std::string& out, UChar32 c) {
    char name[16];
    std::snprintf(name, sizeof name, "<U+%04X>", static_cast<unsigned>(c));
    out += name;
}

/// The one escaping of outside text shown to a person; `backslashes` doubles them, which a
/// whole log line leaves alone so that a text escaped before is not escaped twice.
std::string escapedText(std::string_view text, bool backslashes) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) { // no UTF-8: each byte of it as it is
            for (int32_t at = start; at < i; ++at)
                appendByte(out, bytes[at]);
            continue;
        }
        switch (c) {
        case '\\':
            out += backslashes ? "\\\\" : "\\";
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
        case 0:
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7F)
                appendByte(out, static_cast<unsigned char>(c));
            else if (c >= 0x80 && isInvisible(c))
                appendCodePoint(out, c);
            else
                out.append(text.substr(size_t(start), size_t(i - start)));
        }
    }
    return out;
}

/// Whether a log line needs escaping at all: most are plain ASCII text.
bool isPlainLine(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) return false;
    }
    return true;
}

} // namespace

void setLogLevel(LogLevel level) {
    s_level = static_cast<int>(level);
}

void logMessage(LogLevel level, std::string_view domain, std::string_view message) {
    if (static_cast<int>(level) > s_level.load()) return;
    // Whatever a line quotes from outside, it stays one line and shows every character in it.
    std::string escaped;
    if (!isPlainLine(message)) {
        escaped = escapedText(message, false);
        message = escaped;
    }
    std::lock_guard lock(s_writeMutex);
    std::fprintf(stderr, "zepa %s [%.*s] %.*s\n", levelName(level), static_cast<int>(domain.size()),
        domain.data(), static_cast<int>(message.size()), message.data());
}

std::string escapedForLog(std::string_view text) {
    return escapedText(text, true);
}
