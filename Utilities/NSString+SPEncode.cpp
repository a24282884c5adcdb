/*
 * Forwards to NSStringCodec, except for Base64, which encodes the text's bytes directly.
 */
#include "Utilities/NSString+SPEncode.h"

#include "Utilities/NSString+Codec.h"
#include "kit/foundation/Base64.h"

namespace NSStringSPEncode {

std::string URLEncodedString(std::string_view text) {
    return NSStringCodec::URLEncodedString(text);
}

std::optional<std::string> URLDecodedString(std::string_view text) {
    return NSStringCodec::URLDecodedString(text);
}

std::string Base64EncodedString(std::string_view text) {
    return Base64::encode(text);
}

std::string MD5EncryptedString(std::string_view text) {
    return NSStringCodec::md5(text);
}

// The argument order is swapped: the secret becomes the codec's key and the text its data.
std::string HMAC_SHA1EncryptedStringWithSecret(std::string_view text, std::string_view secret) {
    return NSStringCodec::hmac_sha1(secret, text);
}

} // namespace NSStringSPEncode
