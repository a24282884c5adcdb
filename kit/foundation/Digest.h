#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

/// Message digests through OpenSSL's libcrypto. Any queue: pure functions.
namespace Digest {

enum class HexCase { Lower, Upper };

std::array<uint8_t, 16> md5(std::span<const uint8_t> bytes);
/// The MD5 of the bytes as 32 hexadecimal digits.
std::string md5Hex(std::span<const uint8_t> bytes, HexCase letters = HexCase::Lower);
std::string md5Hex(std::string_view text, HexCase letters = HexCase::Lower);

/// The 20-byte HMAC-SHA1 of the message under the key.
std::array<uint8_t, 20> hmacSha1(std::string_view key, std::string_view message);

std::string hex(std::span<const uint8_t> bytes, HexCase letters = HexCase::Lower);

} // namespace Digest
