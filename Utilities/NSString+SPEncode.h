#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The second encoding category: the same URL encoding and decoding as NSStringCodec, with
/// Base64, MD5 and HMAC-SHA1 of the receiver. Any queue: pure functions.
namespace NSStringSPEncode {

std::string URLEncodedString(std::string_view text);
std::optional<std::string> URLDecodedString(std::string_view text);
/// Standard Base64 of the UTF-8 bytes; "" for "".
std::string Base64EncodedString(std::string_view text);
std::string MD5EncryptedString(std::string_view text);
std::string HMAC_SHA1EncryptedStringWithSecret(std::string_view text, std::string_view secret);

} // namespace NSStringSPEncode
