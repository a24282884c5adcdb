/*
 * Checks AIFFCodec by round-trips of encoded clips and by hand-edited byte streams: an unknown
 * padded chunk and a sound offset that decode must step over, and a table of single-field
 * corruptions each of which decode must refuse. The byte offsets are fixed to the layout encode
 * writes, so they follow a mono clip with no extra chunks.
 */
#include "kit/media/AIFFCodec.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Samples step by 977 and wrap over the whole 16-bit range: i = 0 gives -32768, i = 1 gives
// -31791, so a swapped byte or channel changes the result.
AudioClip tone(int channels, int rate, size_t frames) {
    AudioClip clip;
    clip.channels = channels;
    clip.sampleRate = rate;
    for (size_t i = 0; i < frames * size_t(channels); ++i)
        clip.samples.push_back(int16_t(int(i * 977) % 65536 - 32768));
    return clip;
}

// Big-endian, as every AIFF field is.
void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// Offsets in what encode writes: FORM(12) COMM header(8) COMM body(18) SSND header(8) ...
constexpr size_t kFormSize = 4;
// 12 bytes of FORM plus the 8-byte COMM header: channels are COMM's first 2-byte field, frames the
// next 4 bytes, sample size 2 bytes, then a 10-byte rate from 28 to 37.
constexpr size_t kCommChannels = 20;
constexpr size_t kCommFrames = 22;
constexpr size_t kCommSampleSize = 26;
// SSND's header starts at 12 + 8 + 18 = 38; its size field follows the 4-byte id, and the offset
// field follows that.
constexpr size_t kSsndSize = 42;
constexpr size_t kSsndOffset = 46;

} // namespace

TEST(AIFFCodecTests, RoundTripsMonoAndStereoAtCommonRates) {
    for (auto [channels, rate] : {std::pair {1, 22050}, {2, 44100}, {1, 8000}, {2, 48000}}) {
        const AudioClip clip = tone(channels, rate, 301);
        auto decoded = AIFFCodec::decode(AIFFCodec::encode(clip));
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(decoded->channels, channels);
        EXPECT_EQ(decoded->sampleRate, rate);
        EXPECT_EQ(decoded->samples, clip.samples);
    }
}

TEST(AIFFCodecTests, SkipsUnknownPaddedChunksAndHonoursTheSoundOffset) {
    const AudioClip clip = tone(1, 22050, 4);
    auto bytes = AIFFCodec::encode(clip);
    // An odd-sized unknown chunk before COMM, padded to even.
    std::vector<uint8_t> extra {'A', 'N', 'N', 'O', 0, 0, 0, 3, 'a', 'b', 'c', 0};
    // Inserted right after the FORM header, so every later offset moves by the 12 bytes of the new
    // chunk.
    bytes.insert(bytes.begin() + 12, extra.begin(), extra.end());
    // A sound offset of 2 bytes: the first sample is skipped.
    const size_t ssnd = kSsndSize + extra.size();
    // New SSND size: 8 bytes of offset and block size fields, 8 bytes of samples (4 mono 16-bit)
    // and the 2 inserted bytes.
    putU32(bytes, ssnd, 8 + 8 + 2);
    putU32(bytes, ssnd + 4, 2);
    // The two bytes go just after the offset and block size fields, before the samples, where the
    // offset of 2 must skip them.
    bytes.insert(bytes.begin() + long(ssnd + 12), {0x7f, 0x7f});
    // FORM's size counts everything after its own 8-byte id and size.
    putU32(bytes, kFormSize, uint32_t(bytes.size() - 8));
    auto decoded = AIFFCodec::decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->samples, clip.samples);
}

TEST(AIFFCodecTests, RefusesWhatItDoesNotRead) {
    const auto good = AIFFCodec::encode(tone(1, 22050, 10));
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
    };
    // Each case changes one thing; the low byte of a 2-byte field sits at its offset + 1, b[11] =
    // 'C' turns the form type into AIFC, and 11 frames is one more than the 10 written.
    const std::vector<Case> cases {
        {"empty", [](auto& b) { b.clear(); }},
        {"riff", [](auto& b) { b[0] = 'R'; }},
        {"aifc", [](auto& b) { b[11] = 'C'; }},
        {"8-bit", [](auto& b) { b[kCommSampleSize + 1] = 8; }},
        {"24-bit", [](auto& b) { b[kCommSampleSize + 1] = 24; }},
        {"no channels", [](auto& b) { b[kCommChannels + 1] = 0; }},
        {"six channels", [](auto& b) { b[kCommChannels + 1] = 6; }},
        {"more frames than data", [](auto& b) { putU32(b, kCommFrames, 11); }},
        {"huge frame count", [](auto& b) { putU32(b, kCommFrames, 0xffffffffu); }},
        {"chunk past the end", [](auto& b) { putU32(b, kSsndSize, 0x7fffffffu); }},
        {"offset past the chunk", [](auto& b) { putU32(b, kSsndOffset, 100); }},
        {"truncated", [](auto& b) { b.resize(b.size() - 3); }},
        {"zero rate", [](auto& b) { std::fill(b.begin() + 28, b.begin() + 38, 0); }},
        {"negative rate", [](auto& b) { b[28] |= 0x80; }},
        {"no COMM", [](auto& b) { b[12] = 'X'; }},
    };
    for (const auto& c : cases) {
        // Each case edits its own copy of good, so one corruption never leaks into the next.
        auto bytes = good;
        c.change(bytes);
        auto decoded = AIFFCodec::decode(bytes);
        EXPECT_FALSE(decoded) << c.name;
    }
}
