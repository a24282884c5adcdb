// Feeds arbitrary bytes to the image decoders: the size read from a header, still images, the
// same shrunk to a few pixels as a web page decodes them, every GIF frame, whole and kept
// shrunk, and an encode of whatever decodes.
#include "kit/imagecodec/ImageCodec.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    (void)ImageCodec::pixelSize(bytes);
    if (auto image = ImageCodec::decode(bytes)) {
        // Keep the encode cheap: only small decoded images go through it.
        if (image->bitmap->width() * image->bitmap->height() <= 4096)
            (void)ImageCodec::encodePNG(*image->bitmap);
    }
    (void)ImageCodec::decode(bytes, 64);
    (void)ImageCodec::decodeGifFrames(bytes);
    // As a shop icon keeps an animation: every frame shrunk, all of them within a total.
    (void)ImageCodec::decodeGifFrames(
        bytes, ImageCodec::kMaxAnimationPixels, {.framePixels = 64, .totalPixels = 256});
    return 0;
}
