/*
 * Walks a GIF stream block by block, appending each byte it reads to the output. It rewrites only
 * the graphic control bodies, clearing their transparency flag, and the local colour tables,
 * setting the entry at the last transparent index to white. Walker keeps the read position, and
 * the free functions handle the header, control extensions and images in stream order. A truncated
 * input ends the walk with the count so far, and an unknown block or label gives 0.
 */
#include "engine/CPXGIFTransparentConversion.h"

#include "kit/foundation/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// Walks the input, copying what it reads; every read stops cleanly at the input's end.
class Walker {
public:
    Walker(std::span<const uint8_t> input, std::vector<uint8_t>& out)
        : m_in(input)
        , m_out(out) { }

    bool atEnd() const { return m_pos >= m_in.size(); }

    // Reads one byte without copying it.
    bool peek(uint8_t& value) const {
        if (atEnd()) return false;
        value = m_in[m_pos];
        return true;
    }

    // Copies only what is left when fewer than count bytes remain, so the output still ends
    // exactly where the input does. The false return tells the caller that the input ran out.
    bool copy(size_t count) {
        size_t available = std::min(count, m_in.size() - m_pos);
        m_out.insert(m_out.end(), m_in.begin() + m_pos, m_in.begin() + m_pos + available);
        m_pos += available;
        return available == count;
    }

    bool copyByte(uint8_t& value) {
        if (!peek(value)) return false;
        return copy(1);
    }

    // Reads count bytes into out without copying them.
    bool take(size_t count, std::vector<uint8_t>& bytes) {
        // When too few bytes remain, nothing is consumed. The callers then copy the rest
        // themselves before failing.
        if (m_in.size() - m_pos < count) return false;
        bytes.assign(m_in.begin() + m_pos, m_in.begin() + m_pos + count);
        m_pos += count;
        return true;
    }

    void emit(std::span<const uint8_t> bytes) { m_out.insert(m_out.end(), bytes.begin(), bytes.end()); }

    // Copies data sub-blocks through their terminator.
    bool copySubBlocks() {
        // Each sub-block is a size byte and that many bytes, and a size of 0 ends the chain.
        for (;;) {
            uint8_t size;
            if (!copyByte(size)) return false;
            if (size == 0) return true;
            if (!copy(size)) return false;
        }
    }

private:
    std::span<const uint8_t> m_in;
    std::vector<uint8_t>& m_out;
    size_t m_pos {0};
};

constexpr int kFailed = 0;

// Header: signature, version, logical screen and the global table.
bool copyHeader(Walker& walker) {
    uint8_t sig[3];
    for (uint8_t& c : sig)
        if (!walker.copyByte(c)) return false;
    if (std::memcmp(sig, "GIF", 3) != 0) return false;
    uint8_t version[3];
    for (uint8_t& c : version)
        if (!walker.copyByte(c)) return false;
    // The version is compared byte by byte, so "87a" and "89a" pass and anything ordered after
    // "89a" is refused.
    if (std::memcmp(version, "89a", 3) > 0) return false;
    // Copies the 4 bytes of logical screen width and height. The 2 after the packed byte are the
    // background index and the aspect ratio.
    if (!walker.copy(4)) return false;
    uint8_t packed;
    if (!walker.copyByte(packed)) return false;
    if (!walker.copy(2)) return false;
    // The global table has 2^(n+1) entries of 3 bytes, where n is the low three bits. Packed 0x87
    // gives 3 << 8 = 768 bytes, and this table is copied unchanged.
    if (packed & 0x80) return walker.copy(3u << ((packed & 0x07) + 1));
    return true;
}

// The graphic control extension after its label: clears the transparency flag and keeps the
// transparent index for the next local colour table.
bool copyControlExtension(Walker& walker, int& transparentIndex) {
    for (;;) {
        uint8_t size;
        if (!walker.copyByte(size)) return false;
        if (size == 0) return true;
        // Only a 4-byte block is treated as the control body, and blocks of any other size pass
        // through as they are.
        if (size != 4) {
            if (!walker.copy(size)) return false;
            continue;
        }
        std::vector<uint8_t> block;
        if (!walker.take(4, block)) {
            walker.copy(4);
            return false;
        }
        // Byte 0 holds the flags, and clearing bit 0 drops the transparency flag. Byte 3 is the
        // transparent colour index.
        block[0] &= 0xFE;
        transparentIndex = block[3];
        walker.emit(block);
    }
}

bool copyImage(Walker& walker, int transparentIndex) {
    // Copies the image's left, top, width and height, two bytes each.
    if (!walker.copy(8)) return false;
    uint8_t packed;
    if (!walker.copyByte(packed)) return false;
    if (packed & 0x80) {
        // The local table has 2 << n entries: n 3 gives 16 entries and 48 bytes.
        size_t entries = size_t {2} << (packed & 0x07);
        std::vector<uint8_t> table;
        if (!walker.take(entries * 3, table)) {
            walker.copy(entries * 3);
            return false;
        }
        // A table smaller than the transparent index has no entry to whiten.
        if (static_cast<size_t>(transparentIndex) < entries)
            std::memset(&table[static_cast<size_t>(transparentIndex) * 3], 255, 3);
        walker.emit(table);
    }
    // Copies the minimum code-size byte, which precedes the image's data sub-blocks.
    if (!walker.copy(1)) return false;
    return walker.copySubBlocks();
}

} // namespace

int CPXGIFTransparentConversion::convertBytes(std::span<const uint8_t> input, std::vector<uint8_t>& out) {
    Walker walker(input, out);
    if (!copyHeader(walker)) return kFailed;

    int images = 0;
    // The index lives across images. An image without its own control extension uses the previous
    // index, and before any extension it is 0.
    int transparentIndex = 0;
    for (;;) {
        uint8_t kind;
        if (!walker.copyByte(kind)) return images; // the input ran out
        switch (kind) {
        case 0x21: {
            uint8_t label;
            if (!walker.copyByte(label)) return images;
            // Plain text, comment and application extensions pass through unchanged.
            if (label == 0x01 || label == 0xFE || label == 0xFF) {
                if (!walker.copySubBlocks()) return images;
            } else if (label == 0xF9) {
                if (!copyControlExtension(walker, transparentIndex)) return images;
            } else {
                return kFailed;
            }
            break;
        }
        case 0x2C:
            if (!copyImage(walker, transparentIndex)) return images;
            ++images;
            break;
        // A zero byte between blocks is copied and skipped.
        case 0x00:
            break;
        case 0x3B:
            return images;
        default:
            return kFailed;
        }
    }
}

int CPXGIFTransparentConversion::convert(const char* inputPath, const char* outputPath) {
    std::ifstream in(inputPath, std::ios::binary);
    if (!in) {
        logError("gif", std::string("cannot open ") + inputPath);
        return kFailed;
    }
    // The output is created only after the input has opened.
    std::FILE* output = std::fopen(outputPath, "wb");
    if (!output) {
        logError("gif", std::string("cannot create ") + outputPath);
        return kFailed;
    }
    // The whole file is read into memory before the walk.
    std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> copy;
    copy.reserve(input.size());
    int images = convertBytes(input, copy);
    // A result of 0 also comes from a well-formed stream that holds no image.
    if (images == kFailed) logWarning("gif", "opaque copy stopped at a broken block");
    // Whatever was copied is written even after a failed walk. A failed write or close then makes
    // the result 0.
    bool written = std::fwrite(copy.data(), 1, copy.size(), output) == copy.size();
    if (std::fclose(output) != 0 || !written) {
        logError("gif", std::string("cannot write ") + outputPath);
        return kFailed;
    }
    return images;
}
