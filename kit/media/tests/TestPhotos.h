/*
 * Reads a PNG from the photos test folder into packed RGBA8 with libpng's simplified API; if
 * either read step fails, width and height stay zero and there are no pixels.
 */
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

/// A test photo decoded to RGBA8 with libpng; empty when the file is missing.
struct TestPhoto {
    std::vector<uint8_t> rgba;
    int width {0};
    int height {0};

    bool empty() const { return rgba.empty(); }

    static TestPhoto load(const std::string& name) {
        TestPhoto photo;
        png_image image {};
        image.version = PNG_IMAGE_VERSION;
        const std::string path = std::string(ZEPA_TEST_DATA_DIR) + "/photos/" + name;
        if (!png_image_begin_read_from_file(&image, path.c_str())) return photo;
        // Set after the header is read, so the finish step converts any PNG layout to four bytes a
        // pixel; a 3x2 image takes 24 bytes.
        image.format = PNG_FORMAT_RGBA;
        photo.rgba.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, photo.rgba.data(), 0, nullptr)) {
            png_image_free(&image);
            photo.rgba.clear();
            return photo;
        }
        photo.width = static_cast<int>(image.width);
        photo.height = static_cast<int>(image.height);
        return photo;
    }
};
