#pragma once

#include "engine/ExpressFormat.h"

#include <cstdint>
#include <span>
#include <vector>

namespace templatec {

using engine::express::OpCode;

/// Header fields of an express template.
struct TemplateHeader {
    int32_t version {engine::express::kVersion};
    int32_t slotCount {1};
    int32_t resultCount {0};
    int32_t delay {10};
    bool faceOnTop {false};
};

/// Writes the bytes of an express template: the header, then ops appended one by one. It checks
/// nothing, so tests can also build broken templates with it; the op count is patched in by
/// bytes(). Any queue: plain value.
class TemplateWriter {
public:
    explicit TemplateWriter(const TemplateHeader& header);

    void copy(int32_t dst, int32_t src) { op(OpCode::Copy, {dst, src}); }
    void free(int32_t slot) { op(OpCode::Free, {slot}); }
    void picture(int32_t dst, std::span<const uint8_t> encoded);
    void mask(int32_t dst, int32_t src, int32_t mask) { op(OpCode::Mask, {dst, src, mask}); }
    void composite(int32_t dst, int32_t over, int32_t base, int32_t x, int32_t y) {
        op(OpCode::Composite, {dst, over, base, x, y});
    }
    void scale(int32_t dst, int32_t src, int32_t flag, int32_t size) {
        op(OpCode::Scale, {dst, src, flag, size});
    }
    void rotate(int32_t slot, float degrees);
    void nop() { op(OpCode::Nop, {}); }
    void face(int32_t dst, int32_t faceIndex) { raw(static_cast<int32_t>(OpCode::Face) + faceIndex, {dst}); }

    /// Any op code with any int32 arguments, counted as one op.
    void raw(int32_t code, std::initializer_list<int32_t> arguments);
    /// Bytes appended without counting an op (for cut or padded files in tests).
    void appendBytes(std::span<const uint8_t> bytes);
    void appendInt(int32_t value);

    int32_t opCount() const { return m_opCount; }
    /// Overrides the op count written into the header (for lying headers in tests).
    void setOpCount(int32_t count) {
        m_opCountOverride = count;
        m_hasOverride = true;
    }

    std::vector<uint8_t> bytes() const;

private:
    void op(OpCode code, std::initializer_list<int32_t> arguments) {
        raw(static_cast<int32_t>(code), arguments);
    }

    std::vector<uint8_t> m_bytes;
    size_t m_opCountOffset {0};
    int32_t m_opCount {0};
    int32_t m_opCountOverride {0};
    bool m_hasOverride {false};
};

} // namespace templatec
