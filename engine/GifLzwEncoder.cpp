#include "engine/GifLzwEncoder.h"

#include <array>

namespace engine {
namespace {

constexpr int kMinCodeSize = 8;
constexpr int kClearCode = 1 << kMinCodeSize;
constexpr int kEndCode = kClearCode + 1;
constexpr int kFirstFree = kClearCode + 2;
constexpr int kMaxBits = 12;
constexpr int kMaxCodes = 1 << kMaxBits;
constexpr int kMaxSubBlock = 254;
constexpr uint32_t kHashSize = 8192; // power of two, about twice the table

// Packs codes least significant bit first into sub-blocks.
class CodeWriter {
public:
    explicit CodeWriter(std::vector<uint8_t>& out)
        : m_out(out) { }

    void put(int code, int bits) {
        m_accumulator |= static_cast<uint32_t>(code) << m_bitCount;
        m_bitCount += bits;
        while (m_bitCount >= 8) {
            byte(static_cast<uint8_t>(m_accumulator & 0xFF));
            m_accumulator >>= 8;
            m_bitCount -= 8;
        }
    }

    void finish() {
        if (m_bitCount > 0) byte(static_cast<uint8_t>(m_accumulator & 0xFF));
        m_accumulator = 0;
        m_bitCount = 0;
        flushBlock();
        m_out.push_back(0);
    }

private:
    void byte(uint8_t value) {
        m_block[m_blockSize++] = value;
        if (m_blockSize >= kMaxSubBlock) flushBlock();
    }

    void flushBlock() {
        if (m_blockSize == 0) return;
        m_out.push_back(static_cast<uint8_t>(m_blockSize));
        m_out.insert(m_out.end(), m_block.begin(), m_block.begin() + m_blockSize);
        m_blockSize = 0;
    }

    std::vector<uint8_t>& m_out;
    std::array<uint8_t, kMaxSubBlock> m_block {};
    int m_blockSize {0};
    uint32_t m_accumulator {0};
    int m_bitCount {0};
};

// The string table as an open-addressed hash from (prefix code, next byte) to code; each slot
// holds the 20-bit key above the 12-bit code, so one load answers a probe. A full slot never
// reads all ones: a code is always above its prefix.
class StringTable {
public:
    StringTable() { clear(); }

    void clear() { m_slots.fill(kEmpty); }

    // The code of prefix + byte, or -1; slot receives where it would be added.
    int find(int prefix, uint8_t byte, uint32_t& slot) const {
        const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | byte;
        uint32_t i = (key * 2654435761u) >> 19;
        for (;;) {
            const uint32_t entry = m_slots[i];
            if (entry == kEmpty) break;
            if ((entry >> kMaxBits) == key) {
                slot = i;
                return static_cast<int>(entry & (kMaxCodes - 1));
            }
            i = (i + 1) & (kHashSize - 1);
        }
        slot = i;
        return -1;
    }

    void add(uint32_t slot, int prefix, uint8_t byte, int code) {
        m_slots[slot]
            = (((static_cast<uint32_t>(prefix) << 8) | byte) << kMaxBits) | static_cast<uint32_t>(code);
    }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    std::array<uint32_t, kHashSize> m_slots;
};

} // namespace

void GifLzwEncoder::encode(std::span<const uint8_t> indexes, std::vector<uint8_t>& out) {
    out.push_back(kMinCodeSize);
    CodeWriter writer(out);
    StringTable table;
    int bits = kMinCodeSize + 1;
    int maxCode = (1 << bits) - 1;
    int nextCode = kFirstFree;

    // The width grows after a code is written once the next free code no longer fits, and
    // drops back to 9 bits with every clear code.
    auto emit = [&](int code) {
        writer.put(code, bits);
        if (code == kClearCode) {
            bits = kMinCodeSize + 1;
            maxCode = (1 << bits) - 1;
        } else if (nextCode > maxCode && bits < kMaxBits) {
            ++bits;
            maxCode = bits == kMaxBits ? kMaxCodes : (1 << bits) - 1;
        }
    };

    emit(kClearCode);
    if (!indexes.empty()) {
        int prefix = indexes[0];
        for (size_t i = 1; i < indexes.size(); ++i) {
            uint8_t byte = indexes[i];
            uint32_t slot;
            int code = table.find(prefix, byte, slot);
            if (code >= 0) {
                prefix = code;
                continue;
            }
            emit(prefix);
            if (nextCode < kMaxCodes) {
                table.add(slot, prefix, byte, nextCode++);
            } else {
                table.clear();
                nextCode = kFirstFree;
                emit(kClearCode);
            }
            prefix = byte;
        }
        emit(prefix);
    }
    emit(kEndCode);
    writer.finish();
}

} // namespace engine
