#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// The string cipher of request parameters: DES in ECB mode over the text's UTF-8 bytes,
/// zero-padded to whole 8-byte blocks, written as lowercase hexadecimal. Class operations only;
/// any queue.
class PXEncoder {
public:
    PXEncoder() = delete;

    /// The text up to its first zero byte, enciphered with the 8-byte key. An empty text gives
    /// sixteen zeros; a null key gives zeros for every block.
    static std::string DESEncipherString(std::string_view text, const uint8_t* key);
    /// One block of DES (FIPS 46-3), bits most significant first.
    static uint64_t encipherBlock(uint64_t block, uint64_t key);
};
