/*
 * Counts a text's length either as UTF-16 units or, for standard 0, in halves.
 */
#include "Utilities/NSString+calculateNumber.h"

#include "kit/foundation/UTF16.h"

namespace NSStringCalculateNumber {

int numberOfCharactersWithStandard(std::string_view text, int standard) {
    std::u16string units = toUTF16(text);
    if (standard != 0) return static_cast<int>(units.size());
    int halves = 0;
    for (char16_t unit : units)
        halves += unit > 126 ? 2 : 1;
    // Example: "ab中" gives 4 halves, so 2.
    return (halves + 1) / 2;
}

} // namespace NSStringCalculateNumber
