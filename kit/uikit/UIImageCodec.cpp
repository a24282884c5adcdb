/*
 * Decodes PNG, JPEG, GIF and BMP bytes into bitmaps of packed premultiplied pixels, and encodes
 * bitmaps back to PNG or JPEG. sniff picks the format from the leading bytes and decode hands the
 * data to that format's decoder. The overload with a pixel budget reads the size from the header
 * with pixelSize, then shrinks large pictures while reading them or after a whole decode. JPEG
 * shrinks through libjpeg's own scaling, and non-interlaced PNG goes row by row through Shrinker.
 * The libpng and libjpeg paths run in setjmp-guarded helpers that write into state structs owned
 * by the caller, so vectors with destructors live outside the frames a longjmp skips. Most
 * failures go through refuse, which logs the reason and returns it as an error.
 */
#include "kit/uikit/UIImageCodec.h"

#include "kit/foundation/Log.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <lodepng.h>
#include <memory>
#include <new>
#include <png.h>

namespace UIImageCodec {

namespace {

// Used both as the log domain and as the error domain, so a logged refusal and the returned error
// carry the same tag.
constexpr const char* kDomain = "image";
// A progressive JPEG may split its data over any number of scans, and each one, even an empty
// one, costs a pass over the whole image; real encoders write about ten.
constexpr int kMaxJpegScans = 100;

// Logs first and then builds the error, so a caller that writes "return refuse(...)" gets a
// failing Result and a warning from one call.
Error refuse(std::string message) {
    logWarning(kDomain, message);
    return makeError(kDomain, std::move(message));
}

// --- PNG -------------------------------------------------------------------------------------

Result<DecodedImage> decodePNG(std::span<const uint8_t> bytes) {
    // The simplified libpng API requires a zeroed struct with its version set before begin_read; a
    // failed begin leaves the reason in image.message.
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return refuse(std::string("png: ") + image.message);
    // The size comes from the header, so an oversized picture is refused before its pixel buffer
    // is allocated; begin_read has already allocated, hence png_image_free.
    if (!CGImage::sizeIsAcceptable(image.width, image.height)) {
        png_image_free(&image);
        return refuse("png: image too large");
    }
    // Asks for 8-bit channels in byte order A, R, G, B whatever the file holds, which is the order
    // the loop below reads as s[0] to s[3].
    image.format = PNG_FORMAT_ARGB;
    std::vector<uint8_t> argb(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows; no background colour and no colour map are
    // used.
    if (!png_image_finish_read(&image, nullptr, argb.data(), 0, nullptr)) {
        png_image_free(&image);
        return refuse(std::string("png: ") + image.message);
    }
    int width = int(image.width), height = int(image.height);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    const uint8_t* s = argb.data();
    // libpng hands back straight alpha, so each colour channel is premultiplied by its pixel's
    // alpha before packing.
    for (auto& p : pixels) {
        uint8_t a = s[0];
        p = packARGB(a, premultiply(s[1], a), premultiply(s[2], a), premultiply(s[3], a));
        s += 4;
    }
    return DecodedImage {CGImage::createWithPixels(std::move(pixels), width, height)};
}

// --- Shrinking ---------------------------------------------------------------------------------

// The smallest whole factor that brings a picture within `maxPixels`.
int shrinkFactor(int64_t width, int64_t height, int64_t maxPixels) {
    // A budget of zero or less is raised to 1, so the loop always ends: the factor grows until
    // both sides round up to 1. Example: 1000 x 800 with a budget of 200000 gives 800000 at factor
    // 1 and 500 x 400 = 200000 at factor 2, so 2.
    maxPixels = std::max<int64_t>(maxPixels, 1);
    int64_t factor = 1;
    while (((width + factor - 1) / factor) * ((height + factor - 1) / factor) > maxPixels)
        ++factor;
    return int(factor);
}

// Averages the premultiplied pixels of each factor x factor square, a band of rows at a time:
// rows are added as they come and a row of the result is written once its band is complete.
class Shrinker {
public:
    // Output sides are rounded up, so the last column and row of squares may be partial. m_sums
    // holds four running sums per output column and is reused for every band of rows.
    Shrinker(int width, int height, int factor)
        : m_width(width)
        , m_height(height)
        , m_factor(factor)
        , m_outWidth((width + factor - 1) / factor)
        , m_outHeight((height + factor - 1) / factor)
        , m_sums(size_t(m_outWidth) * 4, 0) {
        m_pixels.reserve(size_t(m_outWidth) * size_t(m_outHeight));
    }

    // One row of packed premultiplied pixels.
    void addRow(const uint32_t* row) {
        // x / m_factor picks the output column: with factor 3, source columns 0 to 2 add into
        // column 0 and columns 3 to 5 into column 1.
        for (int x = 0; x < m_width; ++x) {
            uint64_t* sum = &m_sums[size_t(x / m_factor) * 4];
            const uint32_t p = row[x];
            sum[0] += alphaOf(p);
            sum[1] += redOf(p);
            sum[2] += greenOf(p);
            sum[3] += blueOf(p);
        }
        finishRow();
    }
    // One row of straight R, G, B, A bytes.
    void addStraightRow(const uint8_t* rgba) {
        // The source bytes are R, G, B, A in straight alpha, so each colour is premultiplied
        // before it is added; the sums end up in the same A, R, G, B order that addRow produces.
        for (int x = 0; x < m_width; ++x, rgba += 4) {
            uint64_t* sum = &m_sums[size_t(x / m_factor) * 4];
            const uint8_t a = rgba[3];
            sum[0] += a;
            sum[1] += premultiply(rgba[0], a);
            sum[2] += premultiply(rgba[1], a);
            sum[3] += premultiply(rgba[2], a);
        }
        finishRow();
    }

    int outWidth() const { return m_outWidth; }
    int outHeight() const { return m_outHeight; }
    std::vector<uint32_t> takePixels() { return std::move(m_pixels); }

private:
    // Flushes a row of the result once a full band of m_factor rows has arrived, or at the last
    // source row, which may close a short band. The caller must add exactly m_height rows, or the
    // result lacks its last row.
    void finishRow() {
        ++m_row;
        if (m_row % m_factor != 0 && m_row != m_height) return;
        // Example: height 10 and factor 4 flush at rows 4 and 8 with 4 rows each, and at row 10
        // with 10 % 4 = 2 rows.
        const int rows = m_row % m_factor == 0 ? m_factor : m_row % m_factor;
        for (int x = 0; x < m_outWidth; ++x) {
            // The last square of a row may be narrow: width 10 with factor 4 gives column 2 only
            // 10 - 8 = 2 source columns.
            const int columns = std::min(m_factor, m_width - x * m_factor);
            const uint64_t count = uint64_t(rows) * uint64_t(columns);
            uint64_t* sum = &m_sums[size_t(x) * 4];
            // Adding half the count rounds to the nearest value: sums of 5 over a count of 2 give
            // (5 + 1) / 2 = 3.
            auto average = [&](int i) { return uint8_t((sum[i] + count / 2) / count); };
            m_pixels.push_back(packARGB(average(0), average(1), average(2), average(3)));
            // The sums are cleared so that the next band starts from zero.
            std::fill(sum, sum + 4, uint64_t(0));
        }
    }

    int m_width, m_height, m_factor, m_outWidth, m_outHeight;
    int m_row {0};
    std::vector<uint64_t> m_sums; // A, R, G, B of each column of the result
    std::vector<uint32_t> m_pixels;
};

// Returns nullptr when the bitmap already fits (factor 1), so a caller keeps the original without
// a copy.
std::shared_ptr<const CGImage> shrunk(const CGImage& bitmap, int64_t maxPixels) {
    const int factor = shrinkFactor(bitmap.width(), bitmap.height(), maxPixels);
    if (factor == 1) return nullptr;
    Shrinker shrinker(bitmap.width(), bitmap.height(), factor);
    for (int y = 0; y < bitmap.height(); ++y)
        shrinker.addRow(bitmap.pixels() + size_t(y) * size_t(bitmap.width()));
    const int width = shrinker.outWidth(), height = shrinker.outHeight();
    return CGImage::createWithPixels(shrinker.takePixels(), width, height);
}

// --- PNG, shrunk while it is read -------------------------------------------------------------

struct PngErrors {
    // Shared between shrinkPngInto and pngFail through libpng's error pointer: the jump target and
    // the message the failure leaves behind.
    std::jmp_buf jump;
    char message[200];
};

// libpng's error callback must not return, so it copies the message (cut to the buffer) and jumps
// back to the setjmp in shrinkPngInto.
extern "C" void pngFail(png_structp png, png_const_charp message) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", message ? message : "damaged");
    std::longjmp(errors->jump, 1);
}

// Warnings are dropped; only errors stop the decode.
extern "C" void pngQuiet(png_structp, png_const_charp) { }

struct PngSource {
    std::span<const uint8_t> bytes;
    size_t offset {0};
};

// Serves libpng's reads from memory. A read past the end raises png_error, which reaches pngFail;
// comparing against the remaining count cannot overflow because offset never passes the size.
extern "C" void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->bytes.size() - source->offset)
        png_error(png, "the data ends before the picture does");
    std::memcpy(out, source->bytes.data() + source->offset, length);
    source->offset += length;
}

// The row and shrinker are owned by the caller, so no destructor sits in the frame a longjmp
// crosses. interlaced tells the caller to use a whole decode instead of an error.
struct PngShrinkState {
    int64_t maxPixels {0};
    std::vector<uint8_t>* row {nullptr}; // one row as R, G, B, A
    std::unique_ptr<Shrinker>* shrinker {nullptr};
    bool interlaced {false};
    std::string error;
};

// Kept free of objects with destructors between setjmp and the decoder calls that may jump.
bool shrinkPngInto(std::span<const uint8_t> bytes, PngShrinkState* state) {
    // Both locals are plain data, so jumping back past them skips nothing that needs cleanup.
    PngErrors errors;
    errors.message[0] = 0;
    PngSource source {bytes, 0};
    // errors becomes the error pointer that pngFail reads; pngQuiet handles warnings.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, pngFail, pngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        state->error = "out of memory";
        return false;
    }
    // setjmp returns nonzero only when pngFail jumps here; the read structs are destroyed and the
    // message is handed to the caller.
    if (setjmp(errors.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        state->error = errors.message;
        return false;
    }
    png_set_read_fn(png, &source, pngRead);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // Returns false with no error text; decode's bounded overload sees interlaced and falls back
    // to a whole decode.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        // Its rows come in seven passes over the whole picture.
        state->interlaced = true;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // These transforms make every row 8-bit R, G, B, A: 16-bit samples are scaled down, grey
    // becomes RGB, and an opaque alpha is added after colour when the file has none.
    png_set_expand(png); // palettes and grey below 8 bits to 8 bits, transparency to alpha
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    // After the transforms each row must be exactly four bytes per pixel; any other layout jumps
    // to the error path through png_error.
    if (png_get_rowbytes(png, info) != size_t(width) * 4) png_error(png, "unsupported pixel layout");
    state->row->resize(size_t(width) * 4);
    *state->shrinker
        = std::make_unique<Shrinker>(int(width), int(height), shrinkFactor(width, height, state->maxPixels));
    // Rows are read one at a time, so memory stays at one source row, one band of sums and the
    // output pixels.
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, state->row->data(), nullptr);
        (*state->shrinker)->addStraightRow(state->row->data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// --- JPEG ------------------------------------------------------------------------------------

struct JpegErrorManager {
    // base must come first: libjpeg holds a pointer to base, and the callbacks cast it back to the
    // whole manager.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

// libjpeg's default error exit ends the process, so this one formats the message into the manager
// and jumps back to the caller's setjmp instead.
extern "C" void jpegErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Message callback for the encoder: every message is dropped.
extern "C" void jpegQuiet(j_common_ptr, int) { }

// Warnings pass quietly (stray bytes before a marker are common in camera files), except the end
// of the data coming before the end of the picture: libjpeg would fill the rest with grey.
extern "C" void jpegWarning(j_common_ptr info, int level) {
    // A negative level is a warning in libjpeg's convention; only the early end of data is
    // recorded, and decodeJpegInto checks it once the rows are read.
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) manager->truncated = true;
}

// Called by the decoder between rows and scans: stops it, through the error exit, once the
// file has opened more scans than any real picture needs.
extern "C" void jpegCountScans(j_common_ptr info) {
    // The same monitor type also serves compressors, which have no scan number, so only
    // decompressors are counted.
    if (!info->is_decompressor) return;
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    // Scan numbers start at 1, so the decode stops once the 101st scan opens.
    if (decompress->input_scan_number <= kMaxJpegScans) return;
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    std::snprintf(manager->message, sizeof manager->message, "more than %d scans", kMaxJpegScans);
    std::longjmp(manager->jump, 1);
}

// Value 1, and any value outside 2 to 8, gives Up.
UIImageOrientation orientationFromExif(int value) {
    switch (value) {
    case 2:
        return UIImageOrientation::UpMirrored;
    case 3:
        return UIImageOrientation::Down;
    case 4:
        return UIImageOrientation::DownMirrored;
    case 5:
        return UIImageOrientation::LeftMirrored;
    case 6:
        return UIImageOrientation::Right;
    case 7:
        return UIImageOrientation::RightMirrored;
    case 8:
        return UIImageOrientation::Left;
    default:
        return UIImageOrientation::Up;
    }
}

// The table is indexed by the orientation's integer value; values outside 0 to 7 give 1, for which
// encodeJpegInto writes no Exif block.
int exifFromOrientation(UIImageOrientation orientation) {
    static constexpr int kValues[] = {1, 3, 8, 6, 2, 4, 5, 7};
    int index = int(orientation);
    return index >= 0 && index < 8 ? kValues[index] : 1;
}

// Reads the orientation tag of IFD0 from an APP1 Exif segment; 1 when absent or unreadable.
int exifOrientation(const uint8_t* data, size_t size) {
    // 14 bytes is the smallest useful size: the 6-byte Exif header and the 8-byte TIFF header
    // (byte order, magic number, offset of IFD0).
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
    const uint8_t* tiff = data + 6;
    size_t length = size - 6;
    // "II" marks little-endian and "MM" big-endian; every read below follows that order.
    bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    auto u16 = [&](size_t at) -> unsigned {
        return little ? unsigned(tiff[at]) | unsigned(tiff[at + 1]) << 8
                      : unsigned(tiff[at]) << 8 | tiff[at + 1];
    };
    auto u32 = [&](size_t at) -> size_t {
        return little ? u16(at) | size_t(u16(at + 2)) << 16 : size_t(u16(at)) << 16 | u16(at + 2);
    };
    // Offsets inside the TIFF data are relative to its start, which is why tiff points 6 bytes
    // into the segment.
    size_t ifd = u32(4);
    if (ifd + 2 > length) return 1;
    unsigned count = u16(ifd);
    // Each entry is 12 bytes (tag, type, count, value) and is bounds-checked before it is read, so
    // a count larger than the data ends the search with 1.
    for (unsigned i = 0; i < count; ++i) {
        size_t entry = ifd + 2 + size_t(i) * 12;
        if (entry + 12 > length) return 1;
        // Orientation is tag 0x0112 with type 3 (16-bit); the value sits in the first two bytes of
        // the value field. Any number is returned, and orientationFromExif turns unknown ones into
        // Up.
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3) return int(u16(entry + 8));
    }
    return 1;
}

// Pointers to the caller's vectors keep destructors out of the setjmp frame, as in PngShrinkState;
// exif stays 1 when the file has no tag.
struct JpegState {
    std::vector<uint32_t>* pixels {nullptr}; // decoded straight into the bitmap's pixels
    std::vector<uint8_t>* inkRow {nullptr}; // one row of CMYK samples
    int width {0};
    int height {0};
    int exif {1};
    int64_t maxPixels {CGImage::kMaxPixels}; // scaled by libjpeg towards this many pixels
    int64_t maxScaledPixels {CGImage::kMaxPixels}; // what even the smallest scaling may not pass
    std::string error;
};

// The smallest of libjpeg's own scalings (1, 1/2, 1/4, 1/8) that brings the picture within
// `maxPixels`, or else 1/8; 0 when the picture scaled by it is still beyond the bitmap cap or
// `maxScaledPixels`.
unsigned jpegScaleDenominator(
    JDIMENSION width, JDIMENSION height, int64_t maxPixels, int64_t maxScaledPixels) {
    // Tries 1, 2, 4 and 8 in turn. Sizes that break the bitmap cap or maxScaledPixels are skipped,
    // and the first one within maxPixels wins; 8 is taken when it passes the caps. Example: 8000 x
    // 6000 within 4000000 gives 48M, then 12M, then 2000 x 1500 = 3M at 4.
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
    // In Adobe files the stored value already is 255 minus the ink, so it is used as is; otherwise
    // it is inverted. Each channel is (255 - ink) times (255 - black) over 255, rounded. Example:
    // with no inversion, a black sample of 255 gives 0, so the pixel is black.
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

// Kept free of objects with destructors between setjmp and the decoder calls that may jump.
bool decodeJpegInto(std::span<const uint8_t> bytes, JpegState* state) {
    // Only plain structs live here, so the longjmp from jpegErrorExit skips no destructor.
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    errors.truncated = false;
    // The handlers are installed before jpeg_create_decompress, so errors from creation on all
    // jump back here.
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorExit;
    errors.base.emit_message = jpegWarning;
    if (setjmp(errors.jump)) {
        state->error = std::string("damaged: ") + errors.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    // The monitor lives on this frame for the whole decode; libjpeg calls it during input, where
    // jpegCountScans limits the scan count.
    jpeg_progress_mgr progress {};
    progress.progress_monitor = jpegCountScans;
    info.progress = &progress;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // APP1 segments are saved whole (up to 0xFFFF bytes) so the Exif orientation can be read
    // below; this has to be called before jpeg_read_header.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    // The scaling is chosen from the header before decompression starts, so libjpeg decodes
    // straight at the reduced size and never builds the full one.
    const unsigned denominator
        = jpegScaleDenominator(info.image_width, info.image_height, state->maxPixels, state->maxScaledPixels);
    // CMYK and YCCK are read as CMYK and converted by pixelsFromInks; other spaces with 1 or 3
    // components, grey included, are converted by libjpeg itself.
    const bool inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    if (!denominator) {
        std::snprintf(errors.message, sizeof errors.message, "too large (%u x %u)",
            unsigned(info.image_width), unsigned(info.image_height));
        state->error = errors.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (!inks && info.num_components != 1 && info.num_components != 3) {
        std::snprintf(errors.message, sizeof errors.message, "unsupported colour space (%d components)",
            info.num_components);
        state->error = errors.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Only the first APP1 segment is consulted; a later one is ignored.
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1) {
            state->exif = exifOrientation(marker->data, marker->data_length);
            break;
        }
    }
    info.scale_num = 1;
    info.scale_denom = denominator;
    // kPackedPixelSpace matches byte order to the machine: little-endian stores a word's lowest
    // byte first, so BGRA bytes there read as the same packed word that ARGB bytes give on
    // big-endian.
    info.out_color_space = inks ? JCS_CMYK : kPackedPixelSpace;
    // output_width and output_height hold the scaled size only once decompression has started.
    jpeg_start_decompress(&info);
    state->width = int(info.output_width);
    state->height = int(info.output_height);
    state->pixels->resize(size_t(state->width) * size_t(state->height));
    if (inks) state->inkRow->resize(size_t(state->width) * 4);
    // Non-CMYK rows are decoded straight into their place in the pixel vector; CMYK rows go
    // through inkRow and are converted into the same place.
    while (info.output_scanline < info.output_height) {
        uint32_t* out = state->pixels->data() + size_t(info.output_scanline) * size_t(state->width);
        JSAMPROW row = inks ? state->inkRow->data() : reinterpret_cast<JSAMPROW>(out);
        // A read that yields no row stops the loop; rows not reached keep the zeros from resize.
        if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
        if (inks) pixelsFromInks(row, out, state->width, info.saw_Adobe_marker);
    }
    // Checked before jpeg_finish_decompress: libjpeg would have filled the missing part with grey,
    // so a cut-off picture is refused rather than shown.
    if (errors.truncated) {
        state->error = "damaged: the data ends before the picture does";
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// With both caps at the bitmap limit, jpegScaleDenominator returns 1 for any picture within that
// limit, so a plain decode keeps full size.
Result<DecodedImage> decodeJPEG(std::span<const uint8_t> bytes, int64_t maxPixels = CGImage::kMaxPixels,
    int64_t maxScaledPixels = CGImage::kMaxPixels) {
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> inkRow;
    JpegState state;
    state.maxPixels = maxPixels;
    state.maxScaledPixels = maxScaledPixels;
    state.pixels = &pixels;
    state.inkRow = &inkRow;
    if (!decodeJpegInto(bytes, &state)) return refuse("jpeg: " + state.error);
    auto bitmap = CGImage::createWithPixels(std::move(pixels), state.width, state.height);
    if (!bitmap) return refuse("jpeg: empty image");
    // The orientation travels beside the bitmap; the pixels stay as stored and are not rotated.
    return DecodedImage {bitmap, orientationFromExif(state.exif)};
}

// --- GIF -------------------------------------------------------------------------------------

struct GifSource {
    // Read position for gifRead; offset never passes the size, since each read copies at most the
    // bytes left.
    std::span<const uint8_t> bytes;
    size_t offset {0};
};

// giflib's read callback: copies up to length bytes and returns fewer at the end of the data,
// which giflib treats as a failed read; a negative length copies nothing.
extern "C" int gifRead(GifFileType* file, GifByteType* out, int length) {
    auto* source = static_cast<GifSource*>(file->UserData);
    size_t available = source->bytes.size() - source->offset;
    size_t count = std::min(available, size_t(std::max(length, 0)));
    std::memcpy(out, source->bytes.data() + source->offset, count);
    source->offset += count;
    return int(count);
}

// Closing also frees giflib's file struct; its error code is not used.
struct GifCloser {
    void operator()(GifFileType* file) const {
        int error = 0;
        DGifCloseFile(file, &error);
    }
};

// Draws each frame onto a canvas the size of the logical screen and stores a copy of the canvas
// per frame; firstOnly stops after the first copy. maxPixels bounds both the pixels decoded and
// the pixels stored.
Result<std::vector<GifFrame>> decodeGif(std::span<const uint8_t> bytes, bool firstOnly, int64_t maxPixels) {
    GifSource source {bytes};
    int error = 0;
    // DGifOpen reads the header and screen descriptor through gifRead; a failure leaves a giflib
    // code for GifErrorString.
    std::unique_ptr<GifFileType, GifCloser> file(DGifOpen(&source, gifRead, &error));
    if (!file) return refuse(std::string("gif: ") + GifErrorString(error));
    int width = file->SWidth, height = file->SHeight;
    if (!CGImage::sizeIsAcceptable(width, height)) return refuse("gif: bad screen size");

    // The canvas starts at 0, which is fully transparent, so parts no frame covers stay clear.
    std::vector<uint32_t> canvas(size_t(width) * size_t(height), 0);
    std::vector<GifFrame> frames;
    // Holds the graphics control extension for the next image only; it is reset after each frame.
    GraphicsControlBlock control {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    std::vector<GifByteType> raster;
    int64_t decodedPixels = 0;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(file.get(), &record) == GIF_ERROR) break; // a truncated tail ends the file
        if (record == TERMINATE_RECORD_TYPE) break;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(file.get(), &code, &block) == GIF_ERROR) break;
            // block[0] is the sub-block length; the control block needs 4 bytes.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
                DGifExtensionToGCB(block[0], block + 1, &control);
            // The rest of any extension is skipped; an error ends the skipping, and the next
            // record read decides whether the file goes on.
            while (block) {
                if (DGifGetExtensionNext(file.get(), &block) == GIF_ERROR) {
                    block = nullptr;
                    break;
                }
            }
            continue;
        }
        // Any other record type is passed over.
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(file.get()) == GIF_ERROR) break;
        const GifImageDesc& desc = file->Image;
        if (desc.Width <= 0 || desc.Height <= 0 || !CGImage::sizeIsAcceptable(desc.Width, desc.Height))
            return refuse("gif: bad frame size");
        // A frame's local colour table takes precedence over the global one.
        const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : file->SColorMap;
        if (!colors) return refuse("gif: no colour table");
        // Frames may be larger than the canvas, so their own pixels count as well.
        decodedPixels += int64_t(desc.Width) * desc.Height;
        // Checked before the raster is read, so frames already made are kept and only the rest are
        // dropped.
        if (frames.size() >= kMaxGifFrames || decodedPixels > maxPixels) {
            logWarning(kDomain, "gif: too many frames; the rest are dropped");
            break;
        }
        raster.assign(size_t(desc.Width) * size_t(desc.Height), 0);
        bool complete = true;
        if (desc.Interlace) {
            // Interlaced frames store their rows in four passes (start rows 0, 4, 2, 1; steps 8,
            // 8, 4, 2). Each line lands on its own row, so raster ends in normal order. Example,
            // height 10: rows 0 and 8, then 4, then 2 and 6, then the odd rows.
            static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4 && complete; ++pass)
                for (int y = kStart[pass]; y < desc.Height && complete; y += kStep[pass])
                    complete = DGifGetLine(file.get(), raster.data() + size_t(y) * desc.Width, desc.Width)
                        != GIF_ERROR;
        } else {
            for (int y = 0; y < desc.Height && complete; ++y)
                complete = DGifGetLine(file.get(), raster.data() + size_t(y) * desc.Width, desc.Width)
                    != GIF_ERROR;
        }
        // A cut-off first frame refuses the file; a later one keeps the frames before it.
        if (!complete && frames.empty()) return refuse("gif: truncated image data");
        if (!complete) break;

        std::vector<uint32_t> previous;
        // The canvas is copied before drawing so that "restore to previous" disposal can bring it
        // back after this frame.
        if (control.DisposalMode == DISPOSE_PREVIOUS) previous = canvas;
        for (int y = 0; y < desc.Height; ++y) {
            int cy = desc.Top + y;
            // Parts of the frame outside the canvas are clipped; transparent and out-of-table
            // indices leave the canvas pixel as it was.
            if (cy < 0 || cy >= height) continue;
            for (int x = 0; x < desc.Width; ++x) {
                int cx = desc.Left + x;
                if (cx < 0 || cx >= width) continue;
                int index = raster[size_t(y) * desc.Width + x];
                if (index == control.TransparentColor || index >= colors->ColorCount) continue;
                const GifColorType& c = colors->Colors[index];
                // GIF colours are opaque, so their premultiplied form equals the straight one.
                canvas[size_t(cy) * width + cx] = packARGB(255, c.Red, c.Green, c.Blue);
            }
        }
        // Counts the pixels of the canvas copies stored so far, this one included. Example: a 100
        // x 100 canvas within 25000 pixels keeps two frames, since a third would make 30000.
        if (int64_t(frames.size() + 1) * width * height > maxPixels) {
            if (frames.empty()) return refuse("gif: canvas larger than allowed");
            logWarning(kDomain, "gif: too many frames; the rest are dropped");
            break;
        }
        // GIF delays are in hundredths of a second: 10 becomes 0.1 seconds.
        frames.push_back({CGImage::createWithPixels(canvas, width, height), control.DelayTime / 100.0});
        if (firstOnly) break;
        // Disposal comes after the copy, so it shapes only the next frame's starting canvas: the
        // frame's rectangle, clipped, is cleared to transparent, or the earlier canvas is
        // restored.
        if (control.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = std::max(0, desc.Top); y < std::min(height, desc.Top + desc.Height); ++y)
                for (int x = std::max(0, desc.Left); x < std::min(width, desc.Left + desc.Width); ++x)
                    canvas[size_t(y) * width + x] = 0;
        } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = std::move(previous);
        }
        control = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    }
    if (frames.empty()) return refuse("gif: no image");
    return frames;
}

// --- BMP -------------------------------------------------------------------------------------

Result<DecodedImage> decodeBMP(std::span<const uint8_t> bytes) {
    // Every field in a BMP header is little-endian.
    auto u16 = [&](size_t at) { return unsigned(bytes[at]) | unsigned(bytes[at + 1]) << 8; };
    auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    // 54 bytes is the 14-byte file header plus the smallest info header accepted, 40 bytes.
    if (bytes.size() < 54) return refuse("bmp: truncated header");
    uint32_t dataOffset = u32(10), headerSize = u32(14);
    // Headers below 40 bytes are refused. Checking that the whole header lies in the data also
    // keeps the mask reads below within bounds.
    if (headerSize < 40 || 14 + uint64_t(headerSize) > bytes.size()) return refuse("bmp: unsupported header");
    // Both sides are signed: a negative height marks rows stored top-down.
    int64_t width = int32_t(u32(18)), height = int32_t(u32(22));
    unsigned bits = u16(28);
    uint32_t compression = u32(30), paletteCount = u32(46);
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (!CGImage::sizeIsAcceptable(width, height)) return refuse("bmp: bad size");
    // Only uncompressed files, or 32-bit files with channel masks, are read.
    if (!(compression == 0 || (compression == 3 && bits == 32)))
        return refuse("bmp: compressed files are not read");
    if (bits != 8 && bits != 24 && bits != 32) return refuse("bmp: unsupported bit depth");
    // Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits take 72 bits, which round up
    // to 12 bytes, 9 of them used.
    uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    // The offset is checked first, so the subtraction cannot wrap; then every row must fit after
    // it.
    if (dataOffset > bytes.size() || stride * uint64_t(height) > bytes.size() - dataOffset)
        return refuse("bmp: truncated pixel data");
    std::vector<uint32_t> palette;
    if (bits == 8) {
        // A count of 0, or one above 256, means a full table of 256.
        if (paletteCount == 0 || paletteCount > 256) paletteCount = 256;
        size_t at = 14 + headerSize;
        // The palette lies between the headers and the pixel data, one B, G, R, reserved entry per
        // colour.
        if (at + uint64_t(paletteCount) * 4 > dataOffset) return refuse("bmp: truncated palette");
        for (uint32_t i = 0; i < paletteCount; ++i, at += 4)
            palette.push_back(packARGB(255, bytes[at + 2], bytes[at + 1], bytes[at]));
        // Padded to 256 opaque black entries so that any byte in a row indexes inside the table.
        palette.resize(256, packARGB(255, 0, 0, 0));
    }
    // Only masks that match the B, G, R byte order read below are accepted.
    if (compression == 3
        && (headerSize < 52 || u32(54) != 0x00FF0000 || u32(58) != 0x0000FF00 || u32(62) != 0x000000FF))
        return refuse("bmp: unsupported channel masks");
    // 32-bit files carry alpha only when the header names an alpha mask; others leave it 0.
    bool hasAlpha = bits == 32 && compression == 3 && headerSize >= 56 && u32(66) == 0xFF000000;
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int64_t y = 0; y < height; ++y) {
        // Bottom-up files store the last row first: with height 4, output row 0 reads stored row
        // 3.
        const uint8_t* row = bytes.data() + dataOffset + stride * uint64_t(topDown ? y : height - 1 - y);
        uint32_t* out = pixels.data() + size_t(y) * size_t(width);
        for (int64_t x = 0; x < width; ++x) {
            if (bits == 8) {
                out[x] = palette[row[x]];
            } else if (bits == 24) {
                // 24-bit pixels are stored as B, G, R.
                out[x] = packARGB(255, row[3 * x + 2], row[3 * x + 1], row[3 * x]);
            } else {
                const uint8_t* p = row + 4 * x;
                uint8_t a = hasAlpha ? p[3] : 255;
                // 32-bit pixels are B, G, R, A; colour is premultiplied by the alpha, or kept
                // opaque when the header names no alpha mask.
                out[x] = packARGB(a, premultiply(p[2], a), premultiply(p[1], a), premultiply(p[0], a));
            }
        }
    }
    return DecodedImage {CGImage::createWithPixels(std::move(pixels), int(width), int(height))};
}

// --- JPEG out --------------------------------------------------------------------------------

struct JpegOutput {
    // libjpeg's memory destination allocates and grows buffer and sets size; the caller frees
    // buffer with free, even after a failure.
    unsigned char* buffer {nullptr};
    unsigned long size {0};
    std::string error;
};

bool encodeJpegInto(const CGImage* bitmap, int quality, int exif, JpegOutput* out) {
    jpeg_compress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorExit;
    // Encoder messages are dropped; errors still go through jpegErrorExit.
    errors.base.emit_message = jpegQuiet;
    if (setjmp(errors.jump)) {
        out->error = errors.message;
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // buffer and size are written into out, so they stay reachable after a longjmp.
    jpeg_mem_dest(&info, &out->buffer, &out->size);
    info.image_width = JDIMENSION(bitmap->width());
    info.image_height = JDIMENSION(bitmap->height());
    info.input_components = 4;
    // With XRGB the first byte of each four is ignored; the rows below fill it, then R, G, B.
    info.in_color_space = JCS_EXT_XRGB;
    jpeg_set_defaults(&info);
    // TRUE keeps the quantisation tables within baseline limits.
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // The marker has to go after jpeg_start_compress and before the first scanline; orientation 1
    // needs no tag.
    if (exif != 1) {
        // A minimal big-endian TIFF block with one IFD entry: the orientation.
        const uint8_t app1[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3,
            0, 0, 0, 1, 0, uint8_t(exif), 0, 0, 0, 0, 0, 0};
        jpeg_write_marker(&info, JPEG_APP0 + 1, app1, sizeof app1);
    }
    // One row buffer is filled and written for each scanline in turn.
    auto* row = static_cast<uint8_t*>(std::malloc(size_t(bitmap->width()) * 4));
    if (!row) {
        jpeg_destroy_compress(&info);
        out->error = "out of memory";
        return false;
    }
    while (info.next_scanline < info.image_height) {
        const uint32_t* s = bitmap->pixels() + size_t(info.next_scanline) * bitmap->width();
        for (int x = 0; x < bitmap->width(); ++x) {
            // The premultiplied colours are written as they are and alpha is dropped, so each
            // pixel is its colour composited over black.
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

// Each signature is checked against the leading bytes; BMP needs only two bytes to match and is
// checked last.
Format sniff(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return Format::PNG;
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return Format::JPEG;
    if (bytes.size() >= 6
        && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0))
        return Format::GIF;
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return Format::BMP;
    return Format::Unknown;
}

// Decodes at full size: GIF gives only its first frame, within kMaxAnimationPixels, and only JPEG
// sets an orientation.
Result<DecodedImage> decode(std::span<const uint8_t> bytes) {
    switch (sniff(bytes)) {
    case Format::PNG:
        return decodePNG(bytes);
    case Format::JPEG:
        return decodeJPEG(bytes);
    case Format::BMP:
        return decodeBMP(bytes);
    case Format::GIF: {
        auto frames = decodeGif(bytes, true, kMaxAnimationPixels);
        if (!frames) return frames.error();
        return DecodedImage {frames->front().bitmap};
    }
    default:
        return refuse("unknown image format");
    }
}

// Decodes within maxPixels. JPEG is scaled by libjpeg and then shrunk. Other formats are sized
// from the header first: within budget they decode whole. Non-interlaced PNG shrinks row by row.
// Anything else decodes whole up to kMaxWholeDecodePixels and is shrunk afterwards.
Result<DecodedImage> decode(std::span<const uint8_t> bytes, int64_t maxPixels) {
    const Format format = sniff(bytes);
    // Both branches replace this value before it is read.
    Result<DecodedImage> decoded = makeError(kDomain, "not decoded");
    if (format == Format::JPEG) {
        // Its own size checks come with its header, which may hold stray bytes between markers.
        decoded = decodeJPEG(bytes, maxPixels, std::max(maxPixels, kMaxWholeDecodePixels));
    } else {
        const auto size = pixelSize(bytes);
        // No size means either an unknown format or a known signature with an unreadable header.
        if (!size)
            return format == Format::Unknown ? refuse("unknown image format") : refuse("damaged header");
        if (!CGImage::sizeIsAcceptable(size->width, size->height)) return refuse("image too large");
        // Within budget the plain decode already fits, so no shrinking follows.
        if (size->count() <= maxPixels) return decode(bytes);
        if (format == Format::PNG) {
            std::vector<uint8_t> row;
            std::unique_ptr<Shrinker> shrinker;
            PngShrinkState state;
            state.maxPixels = maxPixels;
            state.row = &row;
            state.shrinker = &shrinker;
            // On success shrinker holds the finished result; its pixels are moved into the bitmap.
            if (shrinkPngInto(bytes, &state)) {
                const int width = shrinker->outWidth(), height = shrinker->outHeight();
                auto bitmap = CGImage::createWithPixels(shrinker->takePixels(), width, height);
                if (!bitmap) return refuse("png: empty image");
                return DecodedImage {bitmap};
            }
            // A non-interlaced failure is refused; an interlaced PNG falls through to the whole
            // decode below.
            if (!state.interlaced) return refuse("png: " + state.error);
        }
        if (size->count() > kMaxWholeDecodePixels) return refuse("image too large to decode whole");
        decoded = decode(bytes);
    }
    if (!decoded) return decoded;
    // shrunk returns nullptr when the bitmap already fits, and the decoded bitmap is then kept.
    if (auto smaller = shrunk(*decoded->bitmap, maxPixels)) decoded->bitmap = std::move(smaller);
    return decoded;
}

// The budget is never above kMaxAnimationPixels, whatever the caller asks for.
Result<std::vector<GifFrame>> decodeGifFrames(std::span<const uint8_t> bytes, int64_t maxPixels) {
    if (sniff(bytes) != Format::GIF) return refuse("gif: not a gif file");
    return decodeGif(bytes, false, std::min(maxPixels, kMaxAnimationPixels));
}

// Reads only header bytes and decodes nothing; nullopt when the header is too short or cannot be
// read.
std::optional<PixelSize> pixelSize(std::span<const uint8_t> bytes) {
    auto be16 = [&](size_t at) { return int64_t(bytes[at]) << 8 | bytes[at + 1]; };
    auto le16 = [&](size_t at) { return int64_t(bytes[at]) | int64_t(bytes[at + 1]) << 8; };
    switch (sniff(bytes)) {
    case Format::PNG:
        // IHDR comes first: width and height as 32-bit big-endian numbers.
        if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
        // Width and height are 32-bit big-endian at bytes 16 and 20, each built from two 16-bit
        // reads.
        return PixelSize {be16(16) << 16 | be16(18), be16(20) << 16 | be16(22)};
    case Format::GIF:
        if (bytes.size() < 10) return std::nullopt;
        // The logical screen's width and height are 16-bit little-endian at bytes 6 and 8.
        return PixelSize {le16(6), le16(8)};
    case Format::BMP: {
        if (bytes.size() < 26) return std::nullopt;
        const int32_t width = int32_t(uint32_t(le16(18)) | uint32_t(le16(20)) << 16);
        const int32_t height = int32_t(uint32_t(le16(22)) | uint32_t(le16(24)) << 16);
        // A negative height only marks top-down rows, so both sides are taken as absolute values.
        return PixelSize {std::abs(int64_t(width)), std::abs(int64_t(height))};
    }
    case Format::JPEG:
        // Walk the marker segments up to the first start-of-frame.
        for (size_t at = 2; at + 4 <= bytes.size();) {
            if (bytes[at] != 0xFF) return std::nullopt;
            const uint8_t marker = bytes[at + 1];
            // Extra 0xFF fill bytes before a marker are skipped one at a time.
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            const size_t length = size_t(be16(at + 2));
            const bool startOfFrame
                = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (startOfFrame) {
                if (at + 9 > bytes.size()) return std::nullopt;
                // After the length comes one precision byte, then height and width as 16-bit
                // numbers, hence at + 5 and at + 7.
                return PixelSize {be16(at + 7), be16(at + 5)};
            }
            // A length below 2 could not even cover itself, and the walk would stop advancing.
            if (length < 2) return std::nullopt;
            at += 2 + length;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

namespace {

// Writes with libpng's fast setting, trading file size for speed.
Result<std::vector<uint8_t>> encodeFastPNG(const std::vector<uint8_t>& rgba, int width, int height) {
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    image.flags = PNG_IMAGE_FLAG_FAST;
    // Asking the writer for the size first would compress the picture twice: write once into
    // room for the worst case instead.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    // nothrow new gives null on failure instead of throwing, so running out of memory becomes a
    // refusal.
    std::unique_ptr<uint8_t[]> room(new (std::nothrow) uint8_t[size]);
    if (!room) return refuse("png: out of memory");
    // size is updated to the bytes really written; a zero size also counts as failure.
    if (!png_image_write_to_memory(&image, room.get(), &size, 0, rgba.data(), 0, nullptr) || size == 0) {
        png_image_free(&image);
        return refuse(std::string("png: ") + image.message);
    }
    return std::vector<uint8_t>(room.get(), room.get() + size);
}

} // namespace

// PNG stores straight alpha, so the pixels are unpremultiplied into R, G, B, A bytes first; Fast
// goes to libpng, every other setting to lodepng.
Result<std::vector<uint8_t>> encodePNG(const CGImage& bitmap, PNGCompression compression) {
    std::vector<uint8_t> rgba(size_t(bitmap.width()) * size_t(bitmap.height()) * 4);
    uint8_t* d = rgba.data();
    const uint32_t* s = bitmap.pixels();
    for (size_t i = 0, n = size_t(bitmap.width()) * size_t(bitmap.height()); i < n; ++i, d += 4) {
        uint32_t p = s[i];
        uint8_t a = alphaOf(p);
        d[0] = unpremultiply(redOf(p), a);
        d[1] = unpremultiply(greenOf(p), a);
        d[2] = unpremultiply(blueOf(p), a);
        d[3] = a;
    }
    if (compression == PNGCompression::Fast) return encodeFastPNG(rgba, bitmap.width(), bitmap.height());
    unsigned char* out = nullptr;
    size_t size = 0;
    // lodepng allocates out with malloc, so it is released with free on the failure path and after
    // the copy.
    unsigned status = lodepng_encode_memory(
        &out, &size, rgba.data(), unsigned(bitmap.width()), unsigned(bitmap.height()), LCT_RGBA, 8);
    if (status != 0) {
        std::free(out);
        return refuse(std::string("png: ") + lodepng_error_text(status));
    }
    std::vector<uint8_t> data(out, out + size);
    std::free(out);
    return data;
}

Result<std::vector<uint8_t>> encodeJPEG(
    const CGImage& bitmap, double quality, UIImageOrientation orientation) {
    // Maps 0..1 onto 0..100 with rounding: 0.9 becomes 90; values below 0.005 round to 0 and are
    // raised to 1 below.
    int q = int(std::clamp(quality, 0.0, 1.0) * 100 + 0.5);
    JpegOutput out;
    if (!encodeJpegInto(&bitmap, std::max(q, 1), exifFromOrientation(orientation), &out)) {
        // libjpeg may have allocated the buffer before failing, so it is freed here as well.
        std::free(out.buffer);
        return refuse("jpeg: " + out.error);
    }
    std::vector<uint8_t> data(out.buffer, out.buffer + out.size);
    std::free(out.buffer);
    return data;
}

} // namespace UIImageCodec
