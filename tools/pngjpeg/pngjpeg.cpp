// pngjpeg: pngjpeg input.png output.jpg [quality]. Transparent parts go onto white.

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pngjpeg input.png output.jpg [quality]\n");
        return 2;
    }
    // atoi gives 0 for text that is not a number.
    int quality = argc > 3 ? std::atoi(argv[3]) : 90;

    png_image image;
    // The simplified libpng API needs the struct zeroed and the version set before the read
    // begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[1])) {
        std::fprintf(stderr, "%s: %s\n", argv[1], image.message);
        return 1;
    }
    // Asking for RGB without alpha makes finish_read composite transparency onto the background
    // given below.
    image.format = PNG_FORMAT_RGB;
    // The size is taken after the format is set, so the buffer holds 3 bytes per pixel.
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    png_color white {255, 255, 255};
    // Row stride 0 means tightly packed rows, which matches stride below.
    if (!png_image_finish_read(&image, &white, pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], image.message);
        return 1;
    }

    FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    jpeg_compress_struct jpeg;
    jpeg_error_mgr errors;
    // On an error, libjpeg's standard error manager exits the process.
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_compress(&jpeg);
    jpeg_stdio_dest(&jpeg, out);
    jpeg.image_width = image.width;
    jpeg.image_height = image.height;
    jpeg.input_components = 3;
    jpeg.in_color_space = JCS_RGB;
    // set_defaults reads in_color_space, so it must come after it is set.
    jpeg_set_defaults(&jpeg);
    jpeg_set_quality(&jpeg, quality, TRUE);
    jpeg_start_compress(&jpeg, TRUE);
    size_t stride = size_t(image.width) * 3;
    while (jpeg.next_scanline < jpeg.image_height) {
        JSAMPROW row = pixels.data() + jpeg.next_scanline * stride;
        jpeg_write_scanlines(&jpeg, &row, 1);
    }
    jpeg_finish_compress(&jpeg);
    jpeg_destroy_compress(&jpeg);
    // The fclose result is checked so a failed final flush still exits with 1.
    return std::fclose(out) == 0 ? 0 : 1;
}
