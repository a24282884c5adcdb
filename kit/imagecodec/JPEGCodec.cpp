#include "kit/imagecodec/ImageFormats.h"

#include "kit/coregraphics/LargeBuffer.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jerror.h>
#include <jpeglib.h>
#include <memory>

namespace ImageCodec::formats {

namespace {

// A progressive JPEG may split its data over any number of scans, and each one, even an empty
// one, costs a pass over the whole image; real encoders write about ten.
constexpr int kMaxJpegScans = 100;

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

extern "C" void jpegErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

extern "C" void jpegQuiet(j_common_ptr, int) { }

// Warnings pass quietly (stray bytes before a marker are common in camera files), except the end
// of the data coming before the end of the picture: libjpeg would fill the rest with grey.
extern "C" void jpegWarning(j_common_ptr info, int level) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) manager->truncated = true;
}

// Called by the decoder between rows and scans: stops it, through the error exit, once the
// file has opened more scans than any real picture needs.
extern "C" void jpegCountScans(j_common_ptr info) {
    if (!info->is_decompressor) return;
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number <= kMaxJpegScans) return;
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    std::snprintf(manager->message, sizeof manager->message, "more than %d scans", kMaxJpegScans);
    std::longjmp(manager->jump, 1);
}

ImageOrientation orientationFromExif(int value) {
    switch (value) {
    case 2:
        return ImageOrientation::UpMirrored;
    case 3:
        return ImageOrientation::Down;
    case 4:
        return ImageOrientation::DownMirrored;
    case 5:
        return ImageOrientation::LeftMirrored;
    case 6:
        return ImageOrientation::Right;
    case 7:
        return ImageOrientation::RightMirrored;
    case 8:
        return ImageOrientation::Left;
    default:
        return ImageOrientation::Up;
    }
}

int exifFromOrientation(ImageOrientation orientation) {
    static constexpr int kValues[] = {1, 3, 8, 6, 2, 4, 5, 7};
    int index = int(orientation);
    return index >= 0 && index < 8 ? kValues[index] : 1;
}

// Reads the orientation tag of IFD0 from an APP1 Exif segment; 1 when absent or unreadable.
int exifOrientation(const uint8_t* data, size_t size) {
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
    const uint8_t* tiff = data + 6;
    size_t length = size - 6;
    bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    auto u16 = [&](size_t at) -> unsigned {
        return little ? unsigned(tiff[at]) | unsigned(tiff[at + 1]) << 8
                      : unsigned(tiff[at]) << 8 | tiff[at + 1];
    };
    auto u32 = [&](size_t at) -> size_t {
        return little ? u16(at) | size_t(u16(at + 2)) << 16 : size_t(u16(at)) << 16 | u16(at + 2);
    };
    size_t ifd = u32(4);
    if (ifd + 2 > length) return 1;
    unsigned count = u16(ifd);
    for (unsigned i = 0; i < count; ++i) {
        size_t entry = ifd + 2 + size_t(i) * 12;
        if (entry + 12 > length) return 1;
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3) return int(u16(entry + 8));
    }
    return 1;
}

// What a JPEG of several scans keeps until its last scan: every block of every component, as
// libjpeg's coefficient controller asks for them (rounded up to whole sampling units).
int64_t coefficientBytes(const jpeg_decompress_struct& info) {
    auto roundUp = [](int64_t value, int64_t step) { return (value + step - 1) / step * step; };
    int64_t total = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        total += roundUp(component.width_in_blocks, component.h_samp_factor)
            * roundUp(component.height_in_blocks, component.v_samp_factor) * int64_t(sizeof(JBLOCK));
    }
    return total;
}

// Kept free of objects with destructors between setjmp and the decoder calls that may jump.
bool readJpegHeaderInto(std::span<const uint8_t> bytes, DecodeCost* cost) {
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    errors.truncated = false;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorExit;
    errors.base.emit_message = jpegQuiet;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    cost->format = Format::JPEG;
    cost->size = {int64_t(info.image_width), int64_t(info.image_height)};
    cost->coefficientBytes = jpeg_has_multiple_scans(&info) ? coefficientBytes(info) : 0;
    jpeg_destroy_decompress(&info);
    return true;
}

struct JpegState {
    LargeBuffer<uint32_t>* pixels {nullptr}; // decoded straight into the bitmap's pixels
    std::vector<uint8_t>* inkRow {nullptr}; // one row of CMYK samples
    int width {0};
    int height {0};
    int exif {1};
    int64_t maxPixels {CGImage::kMaxPixels}; // scaled by libjpeg towards this many pixels
    int64_t maxScaledPixels {CGImage::kMaxPixels}; // what even the smallest scaling may not pass
    int64_t memoryLimit {kJpegMemoryLimit}; // what libjpeg may allocate
    std::string error;
    bool refusedForCost {false}; // the error is the picture's cost, not its bytes
};

// The smallest of libjpeg's own scalings (1, 1/2, 1/4, 1/8) that brings the picture within
// `maxPixels`, or else 1/8; 0 when the picture scaled by it is still beyond the bitmap cap or
// `maxScaledPixels`.
unsigned jpegScaleDenominator(
    JDIMENSION width, JDIMENSION height, int64_t maxPixels, int64_t maxScaledPixels) {
    for (unsigned denominator = 1; denominator <= 8; denominator *= 2) {
        const int64_t w = (int64_t(width) + denominator - 1) / denominator;
        const int64_t h = (int64_t(height) + denominator - 1) / denominator;
        if (!CGImage::sizeIsAcceptable(w, h) || w * h > maxScaledPixels) continue;
        if (w * h <= maxPixels || denominator == 8) return denominator;
    }
    return 0;
}

// CMYK (and YCCK, which libjpeg turns into CMYK) to opaque pixels. Adobe's files store the inks
// inverted (255 is no ink); others store them as they are.
void pixelsFromInks(const uint8_t* inks, uint32_t* pixels, int width, bool inverted) {
    for (int x = 0; x < width; ++x, inks += 4) {
        const unsigned k = inverted ? inks[3] : 255u - inks[3];
        uint8_t rgb[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned ink = inverted ? inks[c] : 255u - inks[c];
            rgb[c] = uint8_t((ink * k + 127) / 255);
        }
        pixels[x] = packARGB(255, rgb[0], rgb[1], rgb[2]);
    }
}

// The libjpeg layout whose bytes, read as one native word, are the bitmap's packed pixel.
constexpr J_COLOR_SPACE kPackedPixelSpace
    = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;

// The steps of a decode. Those that call the decoder may jump back to decodeJpegInto's setjmp,
// so they hold no object with a destructor across such a call.

// What a jump out of the decoder means: the picture's cost or its damage, said in `state`.
void sayWhyTheDecoderStopped(JpegErrorManager& errors, JpegState* state) {
    // libjpeg asks for backing store only when its coefficients would pass the memory limit.
    state->refusedForCost = errors.base.msg_code == JERR_NO_BACKING_STORE;
    if (state->refusedForCost)
        std::snprintf(errors.message, sizeof errors.message, "needs more than %lld MiB to decode",
            static_cast<long long>(state->memoryLimit >> 20));
    else
        state->error = "damaged: ";
    state->error += errors.message;
}

// Sets the decoder on `bytes`, within the memory limit and counting scans, and reads the header
// with the Exif block. May jump.
void readHeader(jpeg_decompress_struct& info, jpeg_progress_mgr& progress, std::span<const uint8_t> bytes,
    const JpegState& state) {
    info.mem->max_memory_to_use = static_cast<long>(state.memoryLimit);
    progress.progress_monitor = jpegCountScans;
    info.progress = &progress;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
}

// CMYK or YCCK: decoded as inks, then turned into pixels row by row.
bool holdsInks(const jpeg_decompress_struct& info) {
    return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

// The scaling that brings the picture within its limits; 0, with the reason in `state`, when
// none does or its colours are none this decoder gives.
unsigned chosenScale(const jpeg_decompress_struct& info, bool inks, JpegState* state) {
    char message[JMSG_LENGTH_MAX];
    const unsigned denominator
        = jpegScaleDenominator(info.image_width, info.image_height, state->maxPixels, state->maxScaledPixels);
    if (!denominator) {
        std::snprintf(message, sizeof message, "too large (%u x %u)", unsigned(info.image_width),
            unsigned(info.image_height));
        state->error = message;
        state->refusedForCost = true;
        return 0;
    }
    if (!inks && info.num_components != 1 && info.num_components != 3) {
        std::snprintf(
            message, sizeof message, "unsupported colour space (%d components)", info.num_components);
        state->error = message;
        return 0;
    }
    return denominator;
}

// The orientation the first Exif block gives, if any.
void readExifOrientation(const jpeg_decompress_struct& info, JpegState* state) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1) {
            state->exif = exifOrientation(marker->data, marker->data_length);
            return;
        }
    }
}

// Starts the decode at the chosen scale, straight into packed pixels or into inks. May jump.
void startOutput(jpeg_decompress_struct& info, unsigned denominator, bool inks, JpegState* state) {
    info.scale_num = 1;
    info.scale_denom = denominator;
    info.out_color_space = inks ? JCS_CMYK : kPackedPixelSpace;
    jpeg_start_decompress(&info);
    state->width = int(info.output_width);
    state->height = int(info.output_height);
}

// Decodes the rows into the bitmap; false, with the reason in `state`, when there is no room for
// it or the data ends before the picture does. Rows a damaged file does not give stay black.
// May jump.
bool readRows(jpeg_decompress_struct& info, const JpegErrorManager& errors, bool inks, JpegState* state) {
    // libjpeg writes every row, so the rows are not cleared first.
    *state->pixels = CGImage::unclearedPixels(state->width, state->height);
    if (!*state->pixels) {
        state->error = "out of memory";
        return false;
    }
    if (inks) state->inkRow->resize(size_t(state->width) * 4);
    while (info.output_scanline < info.output_height) {
        uint32_t* out = state->pixels->get() + size_t(info.output_scanline) * size_t(state->width);
        JSAMPROW row = inks ? state->inkRow->data() : reinterpret_cast<JSAMPROW>(out);
        if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
        if (inks) pixelsFromInks(row, out, state->width, info.saw_Adobe_marker);
    }
    if (errors.truncated) {
        state->error = "damaged: the data ends before the picture does";
        return false;
    }
    if (info.output_scanline < info.output_height) {
        // Rows the decoder did not give stay black, as they were before, rather than unwritten.
        uint32_t* rest = state->pixels->get() + size_t(info.output_scanline) * size_t(state->width);
        std::fill(rest, state->pixels->get() + size_t(state->width) * size_t(state->height), 0u);
    }
    return true;
}

// Kept free of objects with destructors between setjmp and the decoder calls that may jump.
bool decodeJpegInto(std::span<const uint8_t> bytes, JpegState* state) {
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    errors.truncated = false;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorExit;
    errors.base.emit_message = jpegWarning;
    if (setjmp(errors.jump)) {
        sayWhyTheDecoderStopped(errors, state);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_progress_mgr progress {};
    readHeader(info, progress, bytes, *state);
    const bool inks = holdsInks(info);
    const unsigned denominator = chosenScale(info, inks, state);
    bool decoded = false;
    if (denominator) {
        readExifOrientation(info, state);
        startOutput(info, denominator, inks, state);
        decoded = readRows(info, errors, inks, state);
    }
    if (decoded) jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return decoded;
}

struct JpegOutput {
    unsigned char* buffer {nullptr};
    unsigned long size {0};
    std::string error;
};

bool encodeJpegInto(const CGImage* bitmap, int quality, int exif, JpegOutput* out) {
    jpeg_compress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorExit;
    errors.base.emit_message = jpegQuiet;
    if (setjmp(errors.jump)) {
        out->error = errors.message;
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out->buffer, &out->size);
    info.image_width = JDIMENSION(bitmap->width());
    info.image_height = JDIMENSION(bitmap->height());
    info.input_components = 4;
    info.in_color_space = JCS_EXT_XRGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (exif != 1) {
        // A minimal big-endian TIFF block with one IFD entry: the orientation.
        const uint8_t app1[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3,
            0, 0, 0, 1, 0, uint8_t(exif), 0, 0, 0, 0, 0, 0};
        jpeg_write_marker(&info, JPEG_APP0 + 1, app1, sizeof app1);
    }
    auto* row = static_cast<uint8_t*>(std::malloc(size_t(bitmap->width()) * 4));
    if (!row) {
        jpeg_destroy_compress(&info);
        out->error = "out of memory";
        return false;
    }
    while (info.next_scanline < info.image_height) {
        const uint32_t* s = bitmap->pixels() + size_t(info.next_scanline) * bitmap->width();
        for (int x = 0; x < bitmap->width(); ++x) {
            row[4 * x] = 255;
            row[4 * x + 1] = redOf(s[x]);
            row[4 * x + 2] = greenOf(s[x]);
            row[4 * x + 3] = blueOf(s[x]);
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    std::free(row);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

std::optional<DecodeCost> readJpegHeader(std::span<const uint8_t> bytes) {
    DecodeCost cost;
    if (!readJpegHeaderInto(bytes, &cost)) return std::nullopt;
    return cost;
}

Result<DecodedImage> decodeJPEG(
    std::span<const uint8_t> bytes, int64_t maxPixels, int64_t maxScaledPixels, int64_t memoryLimit) {
    LargeBuffer<uint32_t> pixels;
    std::vector<uint8_t> inkRow;
    JpegState state;
    state.maxPixels = maxPixels;
    state.maxScaledPixels = maxScaledPixels;
    state.memoryLimit = memoryLimit;
    state.pixels = &pixels;
    state.inkRow = &inkRow;
    if (!decodeJpegInto(bytes, &state))
        return state.refusedForCost ? refuseForCost("jpeg: " + state.error) : refuse("jpeg: " + state.error);
    auto bitmap = CGImage::createWithWrittenPixels(std::move(pixels), state.width, state.height);
    if (!bitmap) return refuse("jpeg: empty image");
    return DecodedImage {bitmap, orientationFromExif(state.exif)};
}

Result<std::vector<uint8_t>> encodeJPEG(const CGImage& bitmap, double quality, ImageOrientation orientation) {
    int q = int(std::clamp(quality, 0.0, 1.0) * 100 + 0.5);
    JpegOutput out;
    if (!encodeJpegInto(&bitmap, std::max(q, 1), exifFromOrientation(orientation), &out)) {
        std::free(out.buffer);
        return refuse("jpeg: " + out.error);
    }
    std::vector<uint8_t> data(out.buffer, out.buffer + out.size);
    std::free(out.buffer);
    return data;
}

} // namespace ImageCodec::formats
