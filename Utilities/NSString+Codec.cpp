#include "Utilities/NSString+Codec.h"

#include "kit/foundation/Base64.h"
#include "kit/foundation/Digest.h"
#include "kit/foundation/PercentEncoding.h"

namespace {

// Printable ASCII that may stand in a URL as it is: no space, quote, angle brackets,
// backslash, caret, backquote, braces, bar or square brackets.
std::string legalCharactersWithout(std::string_view escaped) {
    std::string keep;
    for (char c = 0x21; c < 0x7F; ++c) {
        if (std::string_view("\"<>\\^`{}|[]").find(c) != std::string_view::npos) continue;
        if (escaped.find(c) != std::string_view::npos) continue;
        keep.push_back(c);
    }
    return keep;
}

} // namespace

namespace NSStringCodec {

std::string URLEncodedString(std::string_view text) {
    return PercentEncoding::encode(text);
}

std::optional<std::string> URLDecodedString(std::string_view text) {
    return PercentEncoding::decode(text);
}

std::string encodedURLString(std::string_view text) {
    static const std::string s_keep = legalCharactersWithout("?=&+");
    return PercentEncoding::encode(text, s_keep);
}

std::string encodedURLParameterString(std::string_view text) {
    static const std::string s_keep = legalCharactersWithout(":/=,!$&'()*+;[]@#?");
    return PercentEncoding::encode(text, s_keep);
}

std::optional<std::string> decodedURLString(std::string_view text) {
    return URLDecodedString(text);
}

std::string md5(std::string_view text) {
    // The digest reads the text as a C string.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    return Digest::md5Hex(text, Digest::HexCase::Upper);
}

std::string base64forData(std::span<const uint8_t> data) {
    return Base64::encode(data);
}

std::string hmac_sha1(std::string_view key, std::string_view data) {
    auto digest = Digest::hmacSha1(key, data);
    return Base64::encode(digest);
}

} // namespace NSStringCodec
