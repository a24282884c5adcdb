/*
 * Parses "{a, b}" texts with a cursor over a string_view. Each reader skips spaces and tabs, then
 * consumes only what it matched, and any mismatch makes the whole pair read as zero.
 */
#include "kit/uikit/UIGeometryStrings.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

namespace {

void skipSpaces(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
}

std::optional<double> readNumber(std::string_view& text) {
    skipSpaces(text);
    double value = 0;
    // from_chars takes no leading '+' and no space inside a number; infinities and NaN are
    // refused, so "{inf, 1}" gives {0, 0}.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return value;
}

bool expect(std::string_view& text, char c) {
    skipSpaces(text);
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

std::pair<double, double> readPair(std::string_view text) {
    if (!expect(text, '{')) return {0, 0};
    auto first = readNumber(text);
    if (!first || !expect(text, ',')) return {0, 0};
    auto second = readNumber(text);
    // Text after the closing brace is ignored: "{1,2}x" reads as {1, 2}.
    if (!second || !expect(text, '}')) return {0, 0};
    return {*first, *second};
}

} // namespace

CGPoint CGPointFromString(std::string_view text) {
    auto [x, y] = readPair(text);
    return CGPoint {x, y};
}

CGSize CGSizeFromString(std::string_view text) {
    auto [width, height] = readPair(text);
    return CGSize {width, height};
}
