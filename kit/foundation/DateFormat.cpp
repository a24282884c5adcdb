/*
 * Converts the seconds once into local broken-down time, then walks the pattern from left to
 * right. Quoted text is copied, other non-letters pass through, and each run of one repeated
 * letter goes with its length to field, which renders that part of the time.
 */
#include "kit/foundation/DateFormat.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

std::string padded(long value, size_t width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*ld", static_cast<int>(width), value);
    return buffer;
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string field(char letter, size_t count, const std::tm& local, int millis) {
    static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    switch (letter) {
    case 'y':
        // Two y's keep the last two digits of the year, padded so that 5 becomes "05"; any other
        // count pads the full year to that width.
        return count == 2 ? padded((local.tm_year + 1900) % 100, 2) : padded(local.tm_year + 1900, count);
    case 'M':
        return padded(local.tm_mon + 1, count);
    case 'd':
        return padded(local.tm_mday, count);
    case 'H':
        return padded(local.tm_hour, count);
    case 'h':
        // Twelve-hour clock: hours 0 and 12 show as 12, and hour 13 shows as 1.
        return padded(local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12, count);
    case 'm':
        return padded(local.tm_min, count);
    case 's':
        return padded(local.tm_sec, count);
    case 'S':
        // The fraction is first padded to three digits and then cut to the run length: 45 ms gives
        // "045", so "SS" gives "04".
        return padded(millis, 3).substr(0, count);
    case 'a':
        return local.tm_hour < 12 ? "AM" : "PM";
    case 'E':
        return kDays[local.tm_wday];
    default:
        // A letter with no meaning here is written back as its whole run.
        return std::string(count, letter);
    }
}

} // namespace

std::string formatLocalDate(double secondsSince1970, std::string_view pattern) {
    // floor rather than truncation keeps the fraction non-negative: -1.25 splits into -2 seconds
    // and 750 milliseconds.
    double whole = std::floor(secondsSince1970);
    auto seconds = static_cast<std::time_t>(whole);
    int millis = static_cast<int>((secondsSince1970 - whole) * 1000);
    std::tm local {};
    localtime_r(&seconds, &local);

    std::string out;
    for (size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        // Two adjacent quotes give one literal quote. Otherwise everything up to the next quote is
        // copied; an unclosed quote copies to the end, because i then passes the pattern's size
        // and the loop stops.
        if (c == '\'') {
            size_t close = i + 1;
            if (close < pattern.size() && pattern[close] == '\'') {
                out.push_back('\'');
                i += 2;
                continue;
            }
            while (close < pattern.size() && pattern[close] != '\'')
                out.push_back(pattern[close++]);
            i = close + 1;
            continue;
        }
        if (!isLetter(c)) {
            out.push_back(c);
            ++i;
            continue;
        }
        // Counts how long this letter repeats, so that "yyyy" reaches field as one run of four.
        size_t count = 1;
        while (i + count < pattern.size() && pattern[i + count] == c)
            ++count;
        out += field(c, count, local, millis);
        i += count;
    }
    return out;
}
