/*
 * Decodes UTF-8 one sequence at a time into UTF-16 code units, writing U+FFFD for each byte that
 * does not start a well-formed sequence.
 */
#include "kit/foundation/UTF16.h"

#include <cstdint>

std::u16string toUTF16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        // Lead bytes 0x80 to 0xC1 and above 0xF4 can never start a sequence; 99 marks them
        // invalid.
        size_t extra = lead < 0x80         ? 0
            : lead >= 0xF0 && lead <= 0xF4 ? 3
            : lead >= 0xE0                 ? 2
            : lead >= 0xC2                 ? 1
                                           : 99;
        uint32_t code = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        // i + extra < size demands every continuation byte be present, so a sequence cut short at
        // the end fails.
        bool valid = extra != 99 && i + extra < utf8.size();
        for (size_t k = 1; valid && k <= extra; ++k) {
            auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Rejects overlong three- and four-byte forms, code points past U+10FFFF and surrogates;
        // two-byte overlongs are already excluded by the 0xC2 bound.
        if (valid
            && ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF))
                || (code >= 0xD800 && code <= 0xDFFF)))
            valid = false;
        if (!valid) {
            out.push_back(u'\uFFFD');
            // Only the lead byte is consumed, so the next byte is tried as a fresh start: E2 41
            // gives U+FFFD then "A".
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            // For U+1F600: minus 0x10000 is 0xF600, giving the pair D83D DE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += extra + 1;
    }
    return out;
}
