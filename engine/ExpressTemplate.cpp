/*
 * Parses and checks an express template in one pass over the file bytes. A bounds-checked
 * little-endian Reader walks the header and then the ops, and read() refuses the whole template at
 * the first field that breaks a limit. Each op's argument count comes from opLayout(), so codes
 * without a layout take no arguments and are read past but not kept.
 */
#include "engine/ExpressTemplate.h"

#include "kit/foundation/Log.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace engine {
namespace {

// Little-endian reads from any byte position; the fields after the flag byte are unaligned.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes)
        : m_bytes(bytes) { }

    bool readInt(int32_t& value) {
        // m_pos never passes the size, so the subtraction cannot wrap; with fewer than 4 bytes
        // left, value and position stay unchanged.
        if (m_bytes.size() - m_pos < 4) return false;
        uint32_t v = static_cast<uint32_t>(m_bytes[m_pos]) | static_cast<uint32_t>(m_bytes[m_pos + 1]) << 8
            | static_cast<uint32_t>(m_bytes[m_pos + 2]) << 16
            | static_cast<uint32_t>(m_bytes[m_pos + 3]) << 24;
        value = static_cast<int32_t>(v);
        m_pos += 4;
        return true;
    }
    bool readFloat(float& value) {
        int32_t bits;
        if (!readInt(bits)) return false;
        value = std::bit_cast<float>(bits);
        return true;
    }
    bool readByte(uint8_t& value) {
        if (m_pos >= m_bytes.size()) return false;
        value = m_bytes[m_pos++];
        return true;
    }
    bool skip(size_t count) {
        if (m_bytes.size() - m_pos < count) return false;
        m_pos += count;
        return true;
    }
    size_t position() const { return m_pos; }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_pos {0};
};

} // namespace

ExpressTemplate ExpressTemplate::read(std::span<const uint8_t> bytes, const ExpressLimits& limits) {
    ExpressTemplate t;
    // A refused template carries only the version already read and no ops.
    auto malformed = [&t](const std::string& why) {
        logWarning("express", "template refused: " + why);
        ExpressTemplate refused;
        refused.m_status = Status::Malformed;
        refused.m_version = t.m_version;
        return refused;
    };
    if (bytes.size() > limits.maxFileBytes) return malformed("file too large");

    // Header fields missing at the end of a short file read as 0.
    Reader reader(bytes);
    int32_t delay = 0, opCount = 0;
    // An empty file reads version 0 and then a slot count of 0, which is refused below as out of
    // range.
    reader.readInt(t.m_version);
    if (t.m_version > express::kVersion) {
        t.m_status = Status::VersionRefused;
        return t;
    }
    reader.readInt(t.m_slotCount);
    reader.readInt(t.m_resultCount);
    reader.readInt(delay);
    uint8_t flag = 0;
    if (t.m_version >= express::kFlagByteVersion) reader.readByte(flag);
    t.m_faceOnTop = flag != 0;
    reader.readInt(opCount);

    if (t.m_slotCount < 1 || t.m_slotCount > limits.maxSlots) return malformed("slot count out of range");
    // Result slots are 1..result count and must leave at least one other slot: with 4 slots, 3
    // results are accepted and 4 refused.
    if (t.m_resultCount < 0 || t.m_resultCount >= t.m_slotCount)
        return malformed("result count out of range");
    // A negative op count passes this check and reads no ops.
    if (opCount > limits.maxOps) return malformed("too many ops");
    // For example, -5 becomes 0 and 70000 becomes 65535.
    t.m_delay = std::clamp(delay, 0, express::kMaxDelay);

    for (int32_t i = 0; i < opCount; ++i) {
        ExpressOp op;
        if (!reader.readInt(op.code)) return malformed("file ends inside op " + std::to_string(i));
        const express::OpLayout layout = express::opLayout(op.code);
        // Rotate has two words but only the slot is an int; its angle is read separately as a
        // float.
        const int ints = layout.angleLast ? layout.words - 1 : layout.words;
        for (int a = 0; a < ints; ++a)
            if (!reader.readInt(op.args[a])) return malformed("file ends inside op " + std::to_string(i));
        if (layout.angleLast) {
            if (!reader.readFloat(op.angle)) return malformed("file ends inside op " + std::to_string(i));
            if (!std::isfinite(op.angle)) return malformed("rotation angle is not a number");
        }
        if (layout.bytesFollow) {
            const int32_t length = op.args[layout.words - 1];
            if (length < 0 || static_cast<size_t>(length) > limits.maxPictureBytes)
                return malformed("embedded picture length out of range");
            // Only the position and length are kept; the bytes are skipped and must lie wholly
            // inside the file.
            op.dataOffset = reader.position();
            op.dataLength = static_cast<size_t>(length);
            if (!reader.skip(op.dataLength)) return malformed("embedded picture runs past the end");
        }
        for (int a = 0; a < layout.slots; ++a) {
            int32_t slot = op.args[a];
            // Copy's second argument may be 0, which empties the destination instead of naming a
            // slot.
            bool emptyingSource
                = op.code == static_cast<int32_t>(express::OpCode::Copy) && a == 1 && slot == 0;
            if (!emptyingSource && (slot < 1 || slot > t.m_slotCount))
                return malformed(
                    "slot " + std::to_string(slot) + " of op " + std::to_string(i) + " out of range");
        }
        // Nop and unknown codes are checked like the rest but not kept.
        if (express::opRuns(op.code)) t.m_ops.push_back(op);
    }
    t.m_status = Status::Read;
    return t;
}

} // namespace engine
