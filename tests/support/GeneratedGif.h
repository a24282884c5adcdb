#pragma once

// GIF files of any size written without a library: a frame of tens of millions of pixels of one
// colour compresses to a few tens of KB, as an encoder that starts its table over when it is
// full writes it.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

/// One frame of a generated GIF: a rectangle filled with one colour of the table (0 red, 1 green,
/// 2 blue, 3 white), shown for `delay` hundredths of a second, then left as `disposal` says (the
/// format's code: 0 or 1 kept, 2 cleared, 3 the canvas before it put back).
struct GifFrameSpec {
    int left {0};
    int top {0};
    int width {1};
    int height {1};
    int colour {0};
    int delay {10};
    int disposal {0};
};

namespace gifdetail {

inline void put16(std::string& out, int value) {
    out += char(value & 0xff);
    out += char((value >> 8) & 0xff);
}

// The frame's pixels, LZW-coded at two bits a colour, in data sub-blocks.
inline void putPixels(std::string& out, const GifFrameSpec& frame) {
    constexpr int kDepth = 2, kClear = 1 << kDepth, kStop = kClear + 1, kMaxCodes = 4096;
    std::vector<uint16_t> children(size_t(kMaxCodes) * kClear, 0); // 0: no child
    int next = kStop + 1, codeSize = kDepth + 1;
    std::string data;
    uint32_t bits = 0;
    int bitCount = 0;
    auto put = [&](int code) {
        bits |= uint32_t(code) << bitCount;
        bitCount += codeSize;
        while (bitCount >= 8) {
            data += char(bits & 0xff);
            bits >>= 8;
            bitCount -= 8;
        }
    };
    put(kClear);
    const int pixel = frame.colour & (kClear - 1);
    int current = pixel;
    for (int64_t i = 1, n = int64_t(frame.width) * frame.height; i < n; ++i) {
        uint16_t& child = children[size_t(current) * kClear + size_t(pixel)];
        if (child) {
            current = child;
            continue;
        }
        put(current);
        if (next < kMaxCodes) {
            if (next == (1 << codeSize)) ++codeSize;
            child = uint16_t(next++);
        } else {
            put(kClear);
            std::fill(children.begin(), children.end(), uint16_t(0));
            next = kStop + 1;
            codeSize = kDepth + 1;
        }
        current = pixel;
    }
    put(current);
    put(kStop);
    if (bitCount > 0) data += char(bits & 0xff);
    out += char(kDepth);
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t length = std::min<size_t>(255, data.size() - at);
        out += char(length);
        out.append(data, at, length);
    }
    out += '\0';
}

} // namespace gifdetail

/// A GIF89a of a screen of `screenWidth` x `screenHeight` and the frames given, over a table of
/// four colours.
inline std::string generatedGif(int screenWidth, int screenHeight, const std::vector<GifFrameSpec>& frames) {
    std::string out = "GIF89a";
    gifdetail::put16(out, screenWidth);
    gifdetail::put16(out, screenHeight);
    out += std::string("\x81\x00\x00", 3); // a global table of four colours
    out += std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12);
    for (const GifFrameSpec& frame : frames) {
        out += std::string("\x21\xf9\x04", 3); // graphic control: the disposal, no transparency
        out += char((frame.disposal & 7) << 2);
        gifdetail::put16(out, frame.delay);
        out += std::string("\x00\x00", 2);
        out += ',';
        gifdetail::put16(out, frame.left);
        gifdetail::put16(out, frame.top);
        gifdetail::put16(out, frame.width);
        gifdetail::put16(out, frame.height);
        out += '\0';
        gifdetail::putPixels(out, frame);
    }
    out += ';';
    return out;
}

/// The colour a generated frame of `colour` decodes to, as a packed opaque pixel.
inline uint32_t generatedGifPixel(int colour) {
    static constexpr uint32_t kColours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    return kColours[colour & 3];
}

} // namespace testsupport
