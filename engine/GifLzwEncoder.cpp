#include "engine/GifLzwEncoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace engine {
namespace {

constexpr int kMinCodeSize = 8;
constexpr int kClearCode = 1 << kMinCodeSize;
constexpr int kEndCode = kClearCode + 1;
constexpr int kFirstFree = kClearCode + 2;
constexpr int kMaxBits = 12;
constexpr int kMaxCodes = 1 << kMaxBits;
constexpr size_t kMaxSubBlock = 254;
// A power of two, eight times the table: probes seldom go past their first slot, which saves
// more than the larger table costs.
constexpr int kHashBits = 15;
constexpr uint32_t kHashSize = 1u << kHashBits;

// The string table as an open-addressed hash from (prefix code, next byte) to code; each slot
// holds the 20-bit key above the 12-bit code, so one load answers a probe. A full slot never
// reads zero, for its code is at least kFirstFree: the slots start as zero pages, never
// written until a string lands there.
class StringTable {
public:
    StringTable()
        : m_slots(static_cast<uint32_t*>(std::calloc(kHashSize, sizeof(uint32_t)))) {
        if (!m_slots) throw std::bad_alloc();
    }

    // Empties only the slots taken since the last clear: a few thousand of the table's 32768.
    void clear() {
        for (size_t i = 0; i < m_usedCount; ++i)
            m_slots[m_used[i]] = kEmpty;
        m_usedCount = 0;
    }

    // The code of prefix + byte, or -1; slot receives where it would be added.
    int find(int prefix, uint8_t byte, uint32_t& slot) const {
        const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | byte;
        uint32_t i = (key * 2654435761u) >> (32 - kHashBits);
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
        m_used[m_usedCount++] = static_cast<uint16_t>(slot);
    }

private:
    struct Free {
        void operator()(uint32_t* slots) const { std::free(slots); }
    };
    static constexpr uint32_t kEmpty = 0;
    std::unique_ptr<uint32_t[], Free> m_slots;
    std::array<uint16_t, kMaxCodes> m_used; // slots taken, at most one per code
    size_t m_usedCount {0};
};

} // namespace

struct GifLzwEncoder::State {
    StringTable table;
    std::unique_ptr<uint8_t[]> run;
    size_t runSize {0};
};

GifLzwEncoder::GifLzwEncoder()
    : m_state(std::make_unique<State>()) { }

GifLzwEncoder::~GifLzwEncoder() = default;

void GifLzwEncoder::encode(std::span<const uint8_t> indexes, std::vector<uint8_t>& out) {
    GifLzwEncoder encoder;
    encoder.append(indexes, out);
}

// Codes are packed least significant bit first into one run of bytes, which is then cut into
// sub-blocks on its way into out: the packing keeps its state in registers. The run outlives
// the call: a frame's worth of fresh memory would be cleared by the kernel and by the vector
// each frame, for bytes that are written over anyway. So does the table, so a frame does not
// start by clearing all of it.
void GifLzwEncoder::append(std::span<const uint8_t> indexes, std::vector<uint8_t>& out) {
    out.push_back(kMinCodeSize);
    const size_t start = out.size();
    // At most 12 bits per pixel, the codes around them and a word of slack for the packing.
    const size_t bound = indexes.size() * 3 / 2 + 64;
    State& state = *m_state;
    if (state.runSize < bound) {
        state.run.reset(new uint8_t[bound]);
        state.runSize = bound;
    }
    uint8_t* packed = state.run.get();
    size_t length = 0;
    uint64_t accumulator = 0;
    int pending = 0;

    StringTable& table = state.table;
    table.clear();
    int bits = kMinCodeSize + 1;
    int maxCode = (1 << bits) - 1;
    int nextCode = kFirstFree;

    // The width grows after a code is written once the next free code no longer fits, and
    // drops back to 9 bits with every clear code.
    auto emit = [&](int code) {
        accumulator |= static_cast<uint64_t>(code) << pending;
        pending += bits;
        if (pending >= 32) {
            const uint32_t word = static_cast<uint32_t>(accumulator);
            std::memcpy(packed + length, &word, 4);
            length += 4;
            accumulator >>= 32;
            pending -= 32;
        }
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
    for (; pending > 0; pending -= 8, accumulator >>= 8)
        packed[length++] = static_cast<uint8_t>(accumulator);

    // One count byte before every 254 bytes, appended rather than resized into: out keeps its
    // memory from frame to frame, and resizing would clear it first.
    const size_t blocks = (length + kMaxSubBlock - 1) / kMaxSubBlock;
    out.reserve(start + length + blocks + 1);
    for (size_t from = 0; from < length; from += kMaxSubBlock) {
        const size_t size = std::min(kMaxSubBlock, length - from);
        out.push_back(static_cast<uint8_t>(size));
        out.insert(out.end(), packed + from, packed + from + size);
    }
    out.push_back(0);
}

} // namespace engine
