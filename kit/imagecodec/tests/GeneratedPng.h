#pragma once

#include <csetjmp>
#include <cstdint>
#include <functional>
#include <png.h>
#include <string>
#include <vector>

/// PNG bytes of a picture of any size, written a row at a time from `rowAt` (R, G, B, A bytes of
/// row y), so that a picture of tens of millions of pixels costs only its compressed size: a
/// plain one compresses about a thousand times. Empty when writing fails.
inline std::string generatedPng(
    int width, int height, const std::function<void(int y, uint8_t* rgba)>& rowAt, bool interlaced = false) {
    struct Sink {
        static void write(png_structp png, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(png))
                ->append(reinterpret_cast<const char*>(data), length);
        }
        static void flush(png_structp) { }
    };
    std::string out;
    std::vector<uint8_t> row(size_t(width) * 4);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, Sink::write, Sink::flush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
        interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) {
            rowAt(y, row.data());
            png_write_row(png, row.data());
        }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

/// A plain picture of one colour; `interlaced` writes it in Adam7 passes.
inline std::string plainPng(
    int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255, bool interlaced = false) {
    return generatedPng(
        width, height,
        [&](int, uint8_t* rgba) {
            for (int x = 0; x < width; ++x, rgba += 4) {
                rgba[0] = r;
                rgba[1] = g;
                rgba[2] = b;
                rgba[3] = a;
            }
        },
        interlaced);
}
