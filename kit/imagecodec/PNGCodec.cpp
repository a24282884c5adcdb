/*
 * Decodes PNG files into premultiplied bitmaps and encodes bitmaps back into straight RGBA PNG
 * files. A whole decode goes through libpng's simplified reader and premultiplies each pixel in
 * place. A shrunk decode drives libpng row by row through a reader over the byte span and feeds
 * each row, or each interlace pass, to a Shrinker or ScatteredShrinker, so the full picture is
 * never held. libpng errors leave by longjmp to the setjmp in shrinkPngInto, so the objects with
 * destructors that it fills live in decodeShrunkPNG and are reached through PngShrinkState. An
 * encode unpremultiplies first, then writes with libpng's fast setting or with lodepng for the
 * smallest file.
 */
#include "kit/imagecodec/ImageFormats.h"
#include "kit/imagecodec/Shrinker.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lodepng.h>
#include <memory>
#include <new>
#include <png.h>

namespace ImageCodec::formats {

namespace {

// Where libpng's error callback jumps, and the text it leaves there; one sits on shrinkPngInto's
// stack for each decode.
struct PngErrors {
    std::jmp_buf jump;
    char message[200];
};

// libpng requires an error callback not to return: the message, or "damaged" when libpng gives
// none, is copied, then control jumps back to shrinkPngInto's setjmp, which destroys the read
// structs.
extern "C" void pngFail(png_structp png, png_const_charp message) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", message ? message : "damaged");
    std::longjmp(errors->jump, 1);
}

// Warnings are dropped, so a picture that libpng can still read is kept.
extern "C" void pngQuiet(png_structp, png_const_charp) { }

struct PngSource {
    std::span<const uint8_t> bytes;
    size_t offset {0};
};

extern "C" void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // offset never passes the span's size, so this subtraction cannot wrap, and comparing against
    // what remains cannot overflow as offset + length could. A short read raises a libpng error
    // rather than returning less: asking for 10 bytes with 6 left fails.
    if (length > source->bytes.size() - source->offset)
        png_error(png, "the data ends before the picture does");
    std::memcpy(out, source->bytes.data() + source->offset, length);
    source->offset += length;
}

// Points at objects owned by decodeShrunkPNG, so that no destructor is skipped when libpng jumps
// out of shrinkPngInto; on success exactly one of the two shrinkers is filled.
struct PngShrinkState {
    int64_t maxPixels {0};
    std::vector<uint8_t>* row {nullptr}; // one row as R, G, B, A
    std::unique_ptr<Shrinker>* shrinker {nullptr};
    std::unique_ptr<ScatteredShrinker>* scattered {nullptr}; // for an interlaced file
    std::string error;
};

// Kept free of objects with destructors between setjmp and the decoder calls that may jump.
bool shrinkPngInto(std::span<const uint8_t> bytes, PngShrinkState* state) {
    PngErrors errors;
    errors.message[0] = 0;
    PngSource source {bytes, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, pngFail, pngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        state->error = "out of memory";
        return false;
    }
    if (setjmp(errors.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        state->error = errors.message;
        return false;
    }
    png_set_read_fn(png, &source, pngRead);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // An interlaced file's rows come in seven passes over the whole picture, each of every
    // pixel of a grid: read without the library's interlace handling, which would hold the whole
    // picture, each pass's pixels go straight to their squares.
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    png_set_expand(png); // palettes and grey below 8 bits to 8 bits, transparency to alpha
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    // After the transforms above, every layout ends as R, G, B, A bytes of 8 bits each; layouts
    // without alpha get an alpha of 255 appended.
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    // Guards the row buffer: png_read_row writes this many bytes, and the buffer holds only width
    // x 4. A row of an interlaced pass is narrower than the full width, so it fits too.
    if (png_get_rowbytes(png, info) != size_t(width) * 4) png_error(png, "unsupported pixel layout");
    state->row->resize(size_t(width) * 4);
    // One factor serves both paths, so the result's size does not depend on whether the file is
    // interlaced.
    const int factor = shrinkFactor(width, height, state->maxPixels);
    if (!interlaced) {
        *state->shrinker = std::make_unique<Shrinker>(int(width), int(height), factor);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, state->row->data(), nullptr);
            (*state->shrinker)->addStraightRow(state->row->data());
        }
    } else {
        *state->scattered = ScatteredShrinker::make(int(width), int(height), factor);
        if (!(*state->scattered)->ready()) png_error(png, "out of memory");
        for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; ++pass) {
            // Without libpng's interlace handling, each png_read_row returns one row of the
            // current pass. Pass 0 of a 20 x 20 picture gives 3 rows of 3 pixels, at image rows 0,
            // 8 and 16 and columns 0, 8 and 16, a column step of 1 << 3.
            const png_uint_32 columns = PNG_PASS_COLS(width, pass), rows = PNG_PASS_ROWS(height, pass);
            // The library skips a pass that holds no pixel.
            if (columns == 0 || rows == 0) continue;
            for (png_uint_32 row = 0; row < rows; ++row) {
                png_read_row(png, state->row->data(), nullptr);
                (*state->scattered)
                    ->addStraightPixels(state->row->data(), int(columns),
                        int(PNG_ROW_FROM_PASS_ROW(row, pass)), int(PNG_PASS_START_COL(pass)),
                        1 << PNG_PASS_COL_SHIFT(pass));
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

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
    // With nothrow, a failed allocation becomes a refusal instead of an exception leaving the
    // codec.
    std::unique_ptr<uint8_t[]> room(new (std::nothrow) uint8_t[size]);
    if (!room) return refuse("png: out of memory");
    // On return, size holds the bytes actually written; a reported success that wrote none is
    // refused as well.
    if (!png_image_write_to_memory(&image, room.get(), &size, 0, rgba.data(), 0, nullptr) || size == 0) {
        png_image_free(&image);
        return refuse(std::string("png: ") + image.message);
    }
    return std::vector<uint8_t>(room.get(), room.get() + size);
}

} // namespace

Result<DecodedImage> decodePNG(std::span<const uint8_t> bytes) {
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return refuse(std::string("png: ") + image.message);
    // Refused before any pixel memory is taken, and flagged as a cost refusal, since any copy of
    // the same header fails the same way.
    if (!CGImage::sizeIsAcceptable(image.width, image.height)) {
        png_image_free(&image);
        return refuseForCost("png: image too large");
    }
    image.format = PNG_FORMAT_ARGB;
    const int width = int(image.width), height = int(image.height);
    // Read as A, R, G, B bytes into the bitmap's own words and packed in place, so that a picture
    // decoded whole is held once, not twice; the decoder writes every word, so they are not
    // cleared first.
    auto pixels = CGImage::unclearedPixels(width, height);
    if (!pixels) {
        png_image_free(&image);
        return refuse("png: out of memory");
    }
    static_assert(sizeof(uint32_t) == 4);
    // A row stride of 0 means rows packed at width x 4 bytes, which fills the buffer exactly; with
    // no background given, alpha is kept.
    if (!png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr)) {
        png_image_free(&image);
        return refuse(std::string("png: ") + image.message);
    }
    // Each word holds A, R, G, B bytes in memory order. They are read byte by byte, so the host's
    // endianness does not matter, then rewritten as a packed premultiplied pixel: A 128 with R 255
    // gives R = (255 x 128 + 127) / 255 = 128.
    for (uint32_t *p = pixels.get(), *end = p + size_t(width) * size_t(height); p != end; ++p) {
        uint8_t s[4];
        std::memcpy(s, p, 4);
        *p = packARGB(s[0], premultiply(s[1], s[0]), premultiply(s[2], s[0]), premultiply(s[3], s[0]));
    }
    return DecodedImage {CGImage::createWithWrittenPixels(std::move(pixels), width, height)};
}

Result<DecodedImage> decodeShrunkPNG(std::span<const uint8_t> bytes, int64_t maxPixels) {
    std::vector<uint8_t> row;
    std::unique_ptr<Shrinker> shrinker;
    std::unique_ptr<ScatteredShrinker> scattered;
    PngShrinkState state;
    state.maxPixels = maxPixels;
    state.row = &row;
    state.shrinker = &shrinker;
    state.scattered = &scattered;
    // Every failure on this path is reported as an unreadable or damaged file, never as a cost
    // refusal.
    if (!shrinkPngInto(bytes, &state)) return refuse("png: " + state.error);
    const int width = shrinker ? shrinker->outWidth() : scattered->outWidth();
    const int height = shrinker ? shrinker->outHeight() : scattered->outHeight();
    auto bitmap = CGImage::createWithPixels(
        shrinker ? shrinker->takePixels() : scattered->takePixels(), width, height);
    if (!bitmap) return refuse("png: empty image");
    return DecodedImage {bitmap};
}

Result<std::vector<uint8_t>> encodePNG(const CGImage& bitmap, PNGCompression compression) {
    // Both writers take straight colour, so the bitmap is first unpremultiplied into an RGBA copy:
    // R 64 at A 128 becomes (64 x 255 + 64) / 128 = 128.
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
    // The Small path uses lodepng's default encoder settings for 8-bit RGBA; its output buffer is
    // released with free, on failure as well as success.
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

} // namespace ImageCodec::formats
