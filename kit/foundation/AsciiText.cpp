/*
 * Byte-wise ASCII helpers: only 'A' to 'Z' are folded and only ASCII letters and digits are
 * classed, so bytes of any other encoding pass through unchanged.
 */
#include "kit/foundation/AsciiText.h"

#include <algorithm>

namespace {

char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

std::string asciiLowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = lowered(c);
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Sizes are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowered(x) == lowered(y); });
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiAlphanumeric(char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9');
}

bool isUrlSchemeName(std::string_view name) {
    return !name.empty() && isAsciiLetter(name.front()) && std::all_of(name.begin(), name.end(), [](char c) {
        return isAsciiAlphanumeric(c) || c == '+' || c == '-' || c == '.';
    });
}

std::string_view writtenUrlScheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return {};
    const std::string_view scheme = url.substr(0, colon);
    return isUrlSchemeName(scheme) ? scheme : std::string_view {};
}

std::string urlScheme(std::string_view url) {
    return asciiLowercase(writtenUrlScheme(url));
}
