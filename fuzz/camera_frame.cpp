// Feeds a device's frame, as its driver might report it (any size and row stride, any bytes),
// to the webcam's turn into the sensor layout. A frame the sizes do not cover is refused; one
// they do gives a 640 x 480 buffer that stays inside its bytes.
#include "kit/media/V4L2FrameSource.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "camera frame: %s\n", what);
    std::abort();
}

uint16_t read16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    // The header gives width, height and bytes per row; the rest is the pixels, and the sizes
    // are held to what the bytes can hold, as the source's read does.
    const int width = read16(data) % 2048, height = read16(data + 2) % 2048, stride = read16(data + 4);
    const uint8_t* pixels = data + 6;
    const size_t available = size - 6;
    if (width <= 0 || height <= 0 || stride < width * 3 || size_t(stride) * size_t(height) > available) {
        check(!V4L2FrameSource::sensorFrameFromLandscapeBGR(pixels, width, height, width * 3 - 1),
            "short rows accepted");
        return 0;
    }
    auto frame = V4L2FrameSource::sensorFrameFromLandscapeBGR(pixels, width, height, stride);
    check(frame != nullptr, "a covered frame refused");
    check(frame->width() == 640 && frame->height() == 480, "frame not in the sensor size");
    check(frame->dataSize() >= size_t(frame->bytesPerRow()) * 480, "frame bytes short");
    return 0;
}
