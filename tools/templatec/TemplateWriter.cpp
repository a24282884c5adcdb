/*
 * Serializes an express template as little-endian 32-bit words. The constructor writes the header
 * and a zero placeholder for the op count. Each op method appends its code and arguments through
 * raw, which also bumps the count. appendBytes and appendInt add data without counting it. bytes()
 * returns a copy with the placeholder overwritten, so more ops may follow a call to it.
 */
#include "tools/templatec/TemplateWriter.h"

#include <bit>
#include <cstring>

namespace templatec {

namespace {

// Writes the low byte first whatever the host order, and a negative value keeps its
// two's-complement bits, e.g. -1 becomes FF FF FF FF.
void putInt(std::vector<uint8_t>& out, int32_t value) {
    uint32_t bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

} // namespace

TemplateWriter::TemplateWriter(const TemplateHeader& header) {
    putInt(m_bytes, header.version);
    putInt(m_bytes, header.slotCount);
    putInt(m_bytes, header.resultCount);
    putInt(m_bytes, header.delay);
    // The flag byte exists only from kFlagByteVersion on, which moves the op-count slot from
    // offset 16 to 17.
    if (header.version >= engine::express::kFlagByteVersion) m_bytes.push_back(header.faceOnTop ? 1 : 0);
    m_opCountOffset = m_bytes.size();
    putInt(m_bytes, 0);
}

void TemplateWriter::picture(int32_t dst, std::span<const uint8_t> encoded) {
    // The argument after dst is the byte length, which tells where the encoded data ends and the
    // next op begins.
    raw(static_cast<int32_t>(OpCode::Picture), {dst, static_cast<int32_t>(encoded.size())});
    appendBytes(encoded);
}

void TemplateWriter::rotate(int32_t slot, float degrees) {
    // bit_cast stores the float's raw bits, so fractional degrees are not rounded to an integer.
    raw(static_cast<int32_t>(OpCode::Rotate), {slot, std::bit_cast<int32_t>(degrees)});
}

void TemplateWriter::raw(int32_t code, std::initializer_list<int32_t> arguments) {
    putInt(m_bytes, code);
    for (int32_t argument : arguments)
        putInt(m_bytes, argument);
    ++m_opCount;
}

void TemplateWriter::appendBytes(std::span<const uint8_t> bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

void TemplateWriter::appendInt(int32_t value) {
    putInt(m_bytes, value);
}

std::vector<uint8_t> TemplateWriter::bytes() const {
    std::vector<uint8_t> out = m_bytes;
    std::vector<uint8_t> count;
    putInt(count, m_hasOverride ? m_opCountOverride : m_opCount);
    // Overwrites only the 4 placeholder bytes; the ops after them stay as written.
    std::memcpy(out.data() + m_opCountOffset, count.data(), 4);
    return out;
}

} // namespace templatec
