/*
 * Converts AIFF audio between big-endian bytes and AudioClip. decode checks the FORM/AIFF header
 * and walks the chunks within the form's claimed length, keeping the last COMM chunk's format and
 * the last SSND chunk's sample span; it then checks the format and converts the samples. readFile
 * bounds the file size, reads the whole file and hands it to decode. encode writes one COMM and
 * one SSND chunk in the layout decode reads, using helpers that append big-endian fields.
 */
#include "kit/media/AIFFCodec.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>

namespace {

constexpr const char* kDomain = "aiff";

Error refuse(std::string message) {
    return Error {kDomain, std::move(message)};
}

uint32_t readU32(const uint8_t* p) {
    // Big-endian, so bytes 00 00 01 02 give 258.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

int16_t readI16(const uint8_t* p) {
    // Big-endian, reinterpreted as signed, so bytes FF FE give -2.
    return int16_t(uint16_t(p[0] << 8 | p[1]));
}

bool hasId(const uint8_t* p, std::string_view id) {
    // Compares exactly four bytes, so p must have at least four readable bytes.
    return std::memcmp(p, id.data(), 4) == 0;
}

// The sample rate is an 80-bit IEEE extended number: sign and 15-bit exponent, 64-bit mantissa.
std::optional<double> readExtended(const uint8_t* p) {
    const int exponent = ((p[0] & 0x7f) << 8 | p[1]) - 16383;
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa = mantissa << 8 | p[2 + i];
    // Refuses negative and zero values and anything below 1 or at or above 2^31, so later range
    // checks and lround only see a positive double.
    if ((p[0] & 0x80) || mantissa == 0 || exponent < 0 || exponent > 30) return std::nullopt;
    // The mantissa's top bit is the integer bit. For 8000 the exponent is 12 and the mantissa is
    // 8000 << 51, so 8000 * 2^51 * 2^(12-63) = 8000.
    return std::ldexp(double(mantissa), exponent - 63);
}

void appendExtended(std::vector<uint8_t>& out, double value) {
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent); // value = fraction * 2^exponent, 0.5 <= f < 1
    // frexp gives a fraction in [0.5, 1), so scaling by 2^64 sets bit 63. The stored exponent is
    // one less, which matches readExtended. For 8000, frexp gives 0.9765625 and 13, so the stored
    // exponent is 12.
    const uint64_t mantissa = uint64_t(std::ldexp(fraction, 64));
    const int biased = exponent - 1 + 16383;
    // The sign bit stays clear, which holds because encode asserts a positive rate.
    out.push_back(uint8_t(biased >> 8 & 0x7f));
    out.push_back(uint8_t(biased & 0xff));
    for (int i = 7; i >= 0; --i)
        out.push_back(uint8_t(mantissa >> (i * 8)));
}

void appendU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

void appendId(std::vector<uint8_t>& out, std::string_view id) {
    for (char c : id)
        out.push_back(uint8_t(c));
}

void appendU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

// COMM fields in their file order: channel count, frame count, bits per sample and rate.
struct Common {
    int channels {0};
    uint32_t frames {0};
    int sampleSize {0};
    double sampleRate {0};
};

} // namespace

Result<AudioClip> AIFFCodec::decode(std::span<const uint8_t> bytes) {
    if (bytes.size() > kMaxFileBytes) return refuse("file too large");
    if (bytes.size() < 12 || !hasId(bytes.data(), "FORM")) return refuse("not an iff file");
    if (!hasId(bytes.data() + 8, "AIFF")) return refuse("not an aiff file");
    // The form may claim less than the file holds; never more.
    const size_t formEnd = std::min(bytes.size(), size_t(readU32(bytes.data() + 4)) + 8);

    std::optional<Common> common;
    std::span<const uint8_t> sound;
    bool haveSound = false;
    size_t at = 12;
    // Stops once fewer than 8 bytes remain for a chunk header, so trailing bytes are ignored.
    while (at + 8 <= formEnd) {
        const uint8_t* chunk = bytes.data() + at;
        const size_t size = readU32(chunk + 4);
        // Written as a subtraction so that a size near 2^32 cannot overflow a sum. The loop
        // condition keeps formEnd - at - 8 from going below zero.
        if (size > formEnd - at - 8) return refuse("chunk runs past the end");
        const uint8_t* body = chunk + 8;
        if (hasId(chunk, "COMM")) {
            if (size < 18) return refuse("short COMM chunk");
            // The rate follows channels (2 bytes), frames (4) and sample size (2). Its 10 bytes
            // end at offset 18, which is why COMM must be at least 18 bytes.
            auto rate = readExtended(body + 8);
            if (!rate) return refuse("bad sample rate");
            // A later COMM chunk replaces an earlier one.
            common = Common {readI16(body), readU32(body + 2), readI16(body + 6), *rate};
        } else if (hasId(chunk, "SSND")) {
            if (size < 8) return refuse("short SSND chunk");
            const size_t offset = readU32(body);
            // The SSND body starts with a 4-byte offset and a 4-byte block size. Samples begin
            // offset bytes after those two fields.
            if (offset > size - 8) return refuse("sound offset past the chunk");
            sound = std::span<const uint8_t>(body + 8 + offset, size - 8 - offset);
            haveSound = true;
        }
        // A 17-byte chunk advances by 8 + 17 + 1 = 26. A pad byte past formEnd simply ends the
        // loop.
        at += 8 + size + (size & 1); // chunks are padded to an even length
    }
    if (!common) return refuse("no COMM chunk");
    if (common->sampleSize != 16) return refuse("only 16-bit samples are read");
    if (common->channels != 1 && common->channels != 2) return refuse("only mono or stereo is read");
    if (common->sampleRate < 1 || common->sampleRate > kMaxSampleRate) return refuse("bad sample rate");
    // A COMM chunk with zero frames decodes to an empty clip without any SSND chunk. sound then
    // stays empty and wanted is 0, so the next check passes.
    if (!haveSound && common->frames > 0) return refuse("no SSND chunk");
    // Mono with 1000 frames needs 2000 bytes. Any bytes past that in SSND are ignored.
    const size_t wanted = size_t(common->frames) * size_t(common->channels) * 2;
    if (wanted > sound.size()) return refuse("sound data shorter than its frame count");

    AudioClip clip;
    // Rounds a fractional rate, so 22050.4 becomes 22050.
    clip.sampleRate = int(std::lround(common->sampleRate));
    clip.channels = common->channels;
    clip.samples.resize(wanted / 2);
    for (size_t i = 0; i < clip.samples.size(); ++i)
        clip.samples[i] = readI16(sound.data() + i * 2);
    return clip;
}

Result<AudioClip> AIFFCodec::readFile(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return refuse("cannot read " + path.filename().string());
    // The size is checked before allocating, so a file over the limit is never loaded into memory.
    if (size > kMaxFileBytes) return refuse("file too large");
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(size);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)))
        return refuse("cannot read " + path.filename().string());
    return decode(bytes);
}

std::vector<uint8_t> AIFFCodec::encode(const AudioClip& clip) {
    assert(clip.channels == 1 || clip.channels == 2);
    assert(clip.sampleRate > 0);
    // frameCount drops a trailing partial frame, so stereo with an odd sample count writes one
    // sample fewer.
    const uint32_t frames = uint32_t(clip.frameCount());
    const uint32_t dataBytes = frames * uint32_t(clip.channels) * 2;
    std::vector<uint8_t> out;
    // The header is 54 bytes: 12 for FORM, 26 for COMM and 16 for the SSND header with its two
    // zero fields.
    out.reserve(54 + dataBytes);
    appendId(out, "FORM");
    // The form length leaves out the 8-byte FORM header. It counts the AIFF id, the COMM chunk and
    // the SSND chunk, each with its own header.
    appendU32(out, 4 + (8 + 18) + (8 + 8 + dataBytes));
    // Writes the form type and the COMM id back to back.
    appendId(out, "AIFFCOMM");
    appendU32(out, 18);
    appendU16(out, uint16_t(clip.channels));
    appendU32(out, frames);
    appendU16(out, 16);
    appendExtended(out, double(clip.sampleRate));
    appendId(out, "SSND");
    appendU32(out, 8 + dataBytes);
    // Zero offset and zero block size, so the samples follow at once, where decode looks for them.
    appendU32(out, 0);
    appendU32(out, 0);
    // Each sample is written as its two's-complement bits, high byte first.
    for (size_t i = 0; i < size_t(frames) * size_t(clip.channels); ++i)
        appendU16(out, uint16_t(clip.samples[i]));
    return out;
}
