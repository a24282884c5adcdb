/*
 * Builds the bytes of an express template for tests. The header holds version, slots, results and
 * delay, then a flag byte only when the version is at least kFlagByteVersion, then the op count.
 * The builder methods append an op code and its 32-bit words to one buffer and count each call.
 * data() assembles everything at the end, so the count covers all ops unless announceOps overrides
 * it. bytes() and the payload of embed add raw bytes without counting, which lets tests write
 * truncated or malformed op lists. png() makes picture files to embed.
 */
#pragma once

// Writes express template files for tests: the header, any op list (also broken ones) and
// embedded pictures, all little-endian.

#include "engine/ExpressFormat.h"

#include <lodepng.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

class TemplateWriter {
public:
    using OpCode = engine::express::OpCode;

    TemplateWriter(int32_t version, int32_t slots, int32_t results, int32_t delay = 8, uint8_t faceOnTop = 0)
        : m_version(version)
        , m_slots(slots)
        , m_results(results)
        , m_delay(delay)
        , m_faceOnTop(faceOnTop) { }

    TemplateWriter& copy(int32_t dst, int32_t src) { return op(OpCode::Copy, {dst, src}); }
    TemplateWriter& free(int32_t slot) { return op(OpCode::Free, {slot}); }
    TemplateWriter& embed(int32_t dst, const std::vector<uint8_t>& file) {
        // Writes dst and the byte length, then the file itself follows raw; the whole thing counts
        // as one op.
        op(OpCode::Picture, {dst, static_cast<int32_t>(file.size())});
        m_ops.insert(m_ops.end(), file.begin(), file.end());
        return *this;
    }
    TemplateWriter& mask(int32_t dst, int32_t src, int32_t mask) {
        return op(OpCode::Mask, {dst, src, mask});
    }
    TemplateWriter& composite(int32_t dst, int32_t over, int32_t base, int32_t x, int32_t y) {
        return op(OpCode::Composite, {dst, over, base, x, y});
    }
    TemplateWriter& scale(int32_t dst, int32_t src, int32_t flag, int32_t size) {
        return op(OpCode::Scale, {dst, src, flag, size});
    }
    TemplateWriter& rotate(int32_t slot, float degrees) {
        // The word carries the float's bit pattern, not a rounded integer.
        return op(OpCode::Rotate, {slot, std::bit_cast<int32_t>(degrees)});
    }
    TemplateWriter& face(int32_t dst, int32_t index) {
        // The face index is added to the Face code, so face(dst, 2) writes code Face+2 followed
        // only by dst.
        return op(static_cast<int32_t>(OpCode::Face) + index, {dst});
    }
    TemplateWriter& op(OpCode code, std::vector<int32_t> words) {
        return op(static_cast<int32_t>(code), std::move(words));
    }
    /// Any op code followed by any 32-bit words.
    TemplateWriter& op(int32_t code, std::vector<int32_t> words) {
        ++m_opCount;
        put(m_ops, code);
        for (int32_t w : words)
            put(m_ops, w);
        return *this;
    }
    TemplateWriter& bytes(const std::vector<uint8_t>& raw) {
        // Not counted as an op, so it can add trailing garbage or cut an op short.
        m_ops.insert(m_ops.end(), raw.begin(), raw.end());
        return *this;
    }
    /// Announces another op count than the number of ops written.
    TemplateWriter& announceOps(int32_t count) {
        m_announced = count;
        return *this;
    }

    std::vector<uint8_t> data() const {
        std::vector<uint8_t> out;
        put(out, m_version);
        put(out, m_slots);
        put(out, m_results);
        put(out, m_delay);
        if (m_version >= engine::express::kFlagByteVersion) out.push_back(m_faceOnTop);
        // Uses the announced count if one was set, else the number of op() calls.
        put(out, m_announced.value_or(m_opCount));
        out.insert(out.end(), m_ops.begin(), m_ops.end());
        return out;
    }

    void writeTo(const std::filesystem::path& path) const { writeFile(path, data()); }

    static void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    /// A PNG file of width x height RGBA pixels (straight alpha).
    static std::vector<uint8_t> png(const std::vector<uint8_t>& rgba, unsigned width, unsigned height) {
        unsigned char* encoded = nullptr;
        size_t size = 0;
        // Returns an empty vector if encoding fails.
        if (lodepng_encode32(&encoded, &size, rgba.data(), width, height) != 0) return {};
        // lodepng allocated the buffer with malloc, and the copy is freed with ::free because the
        // member free(int32_t) hides the global one.
        std::vector<uint8_t> file(encoded, encoded + size);
        ::free(encoded);
        return file;
    }

private:
    static void put(std::vector<uint8_t>& out, int32_t value) {
        // Converting to unsigned keeps the shifts defined for negative values, and the low byte
        // comes first: 1 becomes 01 00 00 00.
        uint32_t v = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }

    int32_t m_version, m_slots, m_results, m_delay;
    uint8_t m_faceOnTop;
    // Incremented by every op() call, including those made by the named helpers.
    int32_t m_opCount {0};
    std::optional<int32_t> m_announced;
    std::vector<uint8_t> m_ops;
};
