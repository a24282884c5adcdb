/*
 * Turns an "&"-separated list of name=value pairs into a dictionary of unescaped values.
 */
#include "Utilities/NSString+URLUtilities.h"

#include "kit/foundation/PercentEncoding.h"

#include <vector>

namespace {

// Empty parts are kept: "a&&b" gives "a", "", "b", and "" gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        parts.push_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

} // namespace

namespace NSStringURLUtilities {

Value::Dict parseURLParams(std::string_view text) {
    Value::Dict params;
    for (auto piece : split(text, '&')) {
        auto parts = split(piece, '=');
        // "a" and "a=1=2" are skipped, "=1" is stored under an empty name, and a later duplicate
        // replaces an earlier one.
        if (parts.size() != 2) continue;
        auto value = PercentEncoding::decode(parts[1]);
        if (!value) continue; // nothing to store for escapes that are not UTF-8
        params.insert_or_assign(std::string(parts[0]), Value(std::move(*value)));
    }
    return params;
}

} // namespace NSStringURLUtilities
