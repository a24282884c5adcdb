#pragma once

#include <string_view>

/// Checks on a text. Any queue: pure functions.
namespace NSStringJudging {

/// Empty, or only white space and line breaks.
bool isAllSpaceAndNewLine(std::string_view text);
/// 2 to 20 decimal digits.
bool isValidateNumber(std::string_view text);
/// An 11-digit mobile number beginning 13, 14, 15 or 18.
bool isValidatePhone(std::string_view text);
bool isValidateEmail(std::string_view text);
/// 2 to 20 CJK ideographs (一-龥), ASCII letters, digits or "_".
bool isValidatePXNickName(std::string_view text);
/// False when the text contains a reserved name.
bool isEqualToPXNickName(std::string_view text);
/// 6 to 16 printable ASCII characters without spaces.
bool isValidatePassword(std::string_view text);
/// UTF-16 length with CJK ideographs (U+4E00 to U+9FFF) counted twice.
int realLengthOfNSString(std::string_view text);

} // namespace NSStringJudging
