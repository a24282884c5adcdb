#pragma once

#include "kit/foundation/Result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

/// Decoded 16-bit PCM: interleaved samples of `channels` channels at `sampleRate` frames a second.
struct AudioClip {
    int sampleRate {0};
    int channels {0};
    std::vector<int16_t> samples;

    size_t frameCount() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
    double duration() const { return sampleRate > 0 ? double(frameCount()) / sampleRate : 0; }
};

/// Reads and writes AIFF sound files: the FORM/AIFF container with its COMM and SSND chunks,
/// 16-bit big-endian PCM with one or two channels only. Anything else (AIFF-C, other sample
/// sizes, truncated or oversized chunks) is refused with an error, never read past its end.
/// Any queue: pure functions.
class AIFFCodec {
public:
    /// Files larger than this are refused before they are read.
    static constexpr size_t kMaxFileBytes = 32u << 20;
    static constexpr int kMaxSampleRate = 384000;

    static Result<AudioClip> decode(std::span<const uint8_t> bytes);
    static Result<AudioClip> readFile(const std::filesystem::path& path);
    static std::vector<uint8_t> encode(const AudioClip& clip);
};
