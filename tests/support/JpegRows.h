#pragma once

#include <cstddef>
#include <cstdio> // jpeglib.h needs size_t and FILE first

#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace testsupport {

struct JpegRowsOptions {
    JpegRowsOptions(int width, int height)
        : width(width)
        , height(height) { }

    int width;
    int height;
    int components {3};
    J_COLOR_SPACE input {JCS_RGB};
    std::optional<J_COLOR_SPACE> stored; // libjpeg's choice for the input when unset
    std::optional<bool> adobeMarker; // likewise
    int quality {90};
    bool progressive {false}; // libjpeg's usual scans when set
};

/// A JPEG written row by row with libjpeg, so a test can make pictures of any size and of colour
/// spaces the kit's encoder never writes, without holding the whole bitmap. `fillRow(y, row)`
/// fills one row of width x components samples; the row starts grey and keeps what the last
/// call left in it. Any queue: pure function.
inline std::vector<uint8_t> writeJpegRows(
    const JpegRowsOptions& options, const std::function<void(int, std::vector<uint8_t>&)>& fillRow) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(options.width);
    info.image_height = JDIMENSION(options.height);
    info.input_components = options.components;
    info.in_color_space = options.input;
    jpeg_set_defaults(&info);
    if (options.stored) jpeg_set_colorspace(&info, *options.stored);
    if (options.adobeMarker) info.write_Adobe_marker = *options.adobeMarker ? TRUE : FALSE;
    jpeg_set_quality(&info, options.quality, TRUE);
    if (options.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(options.width) * size_t(options.components), 128);
    while (info.next_scanline < info.image_height) {
        fillRow(int(info.next_scanline), row);
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

/// The JPEG with the size in its frame header replaced: a small file that claims a large picture,
/// whose data runs out long before the picture does.
inline std::vector<uint8_t> jpegClaimingSize(std::vector<uint8_t> jpeg, int width, int height) {
    for (size_t at = 2; at + 9 < jpeg.size(); ++at) {
        const bool frame = jpeg[at] == 0xFF && (jpeg[at + 1] == 0xC0 || jpeg[at + 1] == 0xC2);
        if (!frame) continue;
        jpeg[at + 5] = uint8_t(height >> 8);
        jpeg[at + 6] = uint8_t(height);
        jpeg[at + 7] = uint8_t(width >> 8);
        jpeg[at + 8] = uint8_t(width);
        break;
    }
    return jpeg;
}

} // namespace testsupport
