/*
 * Thin wrappers over OpenSSL's one-shot EVP_Digest and HMAC calls, which fill fixed-size arrays,
 * plus the hex encoder that the MD5 helpers share.
 */
#include "kit/foundation/Digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace Digest {

std::array<uint8_t, 16> md5(std::span<const uint8_t> bytes) {
    std::array<uint8_t, 16> digest {};
    unsigned length = 0;
    // The written length is not used, because MD5 yields exactly the 16 bytes the array holds.
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
    return digest;
}

std::string md5Hex(std::span<const uint8_t> bytes, HexCase letters) {
    return hex(md5(bytes), letters);
}

std::string md5Hex(std::string_view text, HexCase letters) {
    return md5Hex(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), letters);
}

std::array<uint8_t, 20> hmacSha1(std::string_view key, std::string_view message) {
    std::array<uint8_t, 20> digest {};
    unsigned length = 0;
    // The key length is narrowed to int because HMAC takes the key length as an int.
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
        reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(), &length);
    return digest;
}

std::string hex(std::span<const uint8_t> bytes, HexCase letters) {
    const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        // High nibble first, so the byte 0xA7 gives "a7", or "A7" in upper case.
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

} // namespace Digest
