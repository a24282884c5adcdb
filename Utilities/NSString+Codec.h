#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

/// Percent-encoding, MD5, Base64 and HMAC-SHA1 of texts for the account clients and feedback.
/// Any queue: pure functions.
namespace NSStringCodec {

/// Every UTF-8 byte but ASCII letters, digits and "-._~" becomes "%XX"; a space gives "%20".
std::string URLEncodedString(std::string_view text);
/// "%XX" escapes back to bytes read as UTF-8 ("+" stays); nothing for invalid UTF-8.
std::optional<std::string> URLDecodedString(std::string_view text);
/// Escapes the characters never legal in a URL and those of "?=&+".
std::string encodedURLString(std::string_view text);
/// Escapes the characters never legal in a URL and those of ":/=,!$&'()*+;[]@#?".
std::string encodedURLParameterString(std::string_view text);
std::optional<std::string> decodedURLString(std::string_view text);

/// MD5 of the text's UTF-8 bytes up to the first NUL, as 32 upper-case hex digits.
std::string md5(std::string_view text);
std::string base64forData(std::span<const uint8_t> data);
/// Base64 of the HMAC-SHA1 of the data text under the key text.
std::string hmac_sha1(std::string_view key, std::string_view data);

} // namespace NSStringCodec
