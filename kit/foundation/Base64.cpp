/*
 * Encodes bytes three at a time into four alphabet characters, padding the last group with '='.
 * Decoding first drops spaces, tabs and line breaks, rejects any remaining length that is not a
 * multiple of four, then turns each four characters back into up to three bytes.
 */
#include "kit/foundation/Base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

namespace Base64 {

std::string encode(std::span<const uint8_t> bytes) {
    std::string out;
    // Four characters for each started group of three: 4 bytes reserve (4+2)/3*4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Writing the test as i + 2 < size keeps it from wrapping below zero for 0 or 1 byte; the 0 to
    // 2 bytes left over go to the padded tail.
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift : {18, 12, 6, 0})
            out.push_back(kAlphabet[(group >> shift) & 63]);
    }
    size_t left = bytes.size() - i;
    if (left == 1) {
        uint32_t group = bytes[i] << 16;
        out += {kAlphabet[(group >> 18) & 63], kAlphabet[(group >> 12) & 63], '=', '='};
    } else if (left == 2) {
        // For "Ma" (77, 97) the 16 bits split into the sextets 19, 22 and 4, giving "TWE=".
        uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += {
            kAlphabet[(group >> 18) & 63], kAlphabet[(group >> 12) & 63], kAlphabet[(group >> 6) & 63], '='};
    }
    return out;
}

std::string encode(std::string_view text) {
    return encode(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::optional<std::vector<uint8_t>> decode(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') clean.push_back(c);
    if (clean.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(clean.size() / 4 * 3);
    for (size_t i = 0; i < clean.size(); i += 4) {
        bool last = i + 4 == clean.size();
        int padding = 0;
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            char c = clean[i + k];
            int value = sextet(c);
            // '=' counts as padding only in the last two places of the final group, and once one
            // is seen any later character that is not '=' fails, so "AB=C" is rejected.
            if (c == '=' && last && k >= 2) {
                ++padding;
                value = 0;
            } else if (value < 0 || padding > 0) {
                return std::nullopt;
            }
            group = (group << 6) | static_cast<uint32_t>(value);
        }
        out.push_back(static_cast<uint8_t>(group >> 16));
        // Each '=' removes one trailing byte: one '=' leaves two bytes and two leave one.
        if (padding < 2) out.push_back(static_cast<uint8_t>(group >> 8));
        if (padding < 1) out.push_back(static_cast<uint8_t>(group));
    }
    return out;
}

} // namespace Base64
