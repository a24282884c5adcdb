// Feeds arbitrary bytes to the image decoders: the size read from a header, still images, the
// same shrunk to a few pixels as a web page decodes them, every GIF frame, and an encode of
// whatever decodes.
#include "kit/imagecodec/UIImageCodec.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    (void)UIImageCodec::pixelSize(bytes);
    if (auto image = UIImageCodec::decode(bytes)) {
        // Keep the encode cheap: only small decoded images go through it.
        if (image->bitmap->width() * image->bitmap->height() <= 4096)
            (void)UIImageCodec::encodePNG(*image->bitmap);
    }
    (void)UIImageCodec::decode(bytes, 64);
    (void)UIImageCodec::decodeGifFrames(bytes);
    return 0;
}
