/*
 * Checks texts against fixed patterns, each compiled on every call and required to match the whole
 * text, plus a reserved-name test and a weighted length count.
 */
#include "Utilities/NSString+Judging.h"

#include "kit/foundation/Regex.h"
#include "kit/foundation/UTF16.h"

#include <string>

namespace {

// An invalid pattern gives false, not an error.
bool wholeMatch(std::string_view pattern, std::string_view text) {
    auto regex = Regex::compile(pattern);
    return regex && regex->matchesWhole(text);
}

} // namespace

namespace NSStringJudging {

bool isAllSpaceAndNewLine(std::string_view text) {
    return wholeMatch("[\\n\\s]*", text);
}

bool isValidateNumber(std::string_view text) {
    return wholeMatch("^[0-9][0-9]{1,19}$", text);
}

bool isValidatePhone(std::string_view text) {
    return wholeMatch("\\b(1[3458][0-9]{9})\\b", text);
}

bool isValidateEmail(std::string_view text) {
    return wholeMatch("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}", text);
}

bool isValidatePXNickName(std::string_view text) {
    return wholeMatch("^[一-龥a-zA-Z0-9_][一-龥a-zA-Z0-9_]{1,19}$", text);
}

// The comma list is split into names, and false comes back when any name occurs anywhere in the
// text. Example: "mypexilo" gives false. The byte search is case-sensitive, so "PEXILO" gives
// true.
bool isEqualToPXNickName(std::string_view text) {
    static const std::string_view kReserved = "佩希,pexilo";
    size_t start = 0;
    while (start <= kReserved.size()) {
        size_t comma = kReserved.find(',', start);
        std::string_view name = kReserved.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (!name.empty() && text.find(name) != std::string_view::npos) return false;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return true;
}

bool isValidatePassword(std::string_view text) {
    return wholeMatch("[\\x21-\\x7E]{6,16}", text);
}

// Example: "ab中" counts 1 + 1 + 2 = 4. A character outside the BMP counts 2, one for each
// surrogate unit.
int realLengthOfNSString(std::string_view text) {
    int length = 0;
    for (char16_t unit : toUTF16(text))
        length += unit >= 0x4E00 && unit <= 0x9FFF ? 2 : 1;
    return length;
}

} // namespace NSStringJudging
