/*
 * Writes a view, the screen or an image to a PNG file, and compares two images pixel by pixel for
 * tests. A pixel differs when any of its four 8-bit channels differs by more than kNoiseDelta.
 * compare counts such pixels and the largest channel gap. differenceImage paints them red over a
 * faded grey copy of the expected image. matches accepts two images of one size whose share of
 * differing pixels stays within a limit.
 */
#include "kit/render/Snapshot.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIView.h"

#include <cstdlib>

namespace {

// The largest channel gap still counted as the same pixel: a gap of 8 passes, 9 differs.
const int kNoiseDelta = 8;

} // namespace

Result<void> Snapshot::writePNG(const UIImage& image, const std::filesystem::path& path) {
    const auto bytes = UIImagePNGRepresentation(image);
    if (bytes.empty()) {
        logError("snapshot", "image cannot be encoded as png");
        return makeError("snapshot", "image cannot be encoded as png");
    }
    // Replaced whole: one who looks at the picture (or another run writing the same name)
    // never reads half of it.
    if (auto written = FileUtil::writeFileAtomically(path, bytes); !written) {
        logError("snapshot", written.error().message);
        return written;
    }
    return {};
}

Result<void> Snapshot::writePNG(UIView& view, const std::filesystem::path& path) {
    auto image = ViewRenderer::renderView(view);
    if (!image) return makeError("snapshot", "view has no area to draw");
    return writePNG(*image, path);
}

Result<void> Snapshot::writeScreenPNG(const std::filesystem::path& path) {
    auto image = ViewRenderer::renderScreen();
    if (!image) return makeError("snapshot", "screen cannot be drawn");
    return writePNG(*image, path);
}

Snapshot::Difference Snapshot::compare(const UIImage& actual, const UIImage& expected) {
    Difference difference;
    const auto& a = actual.cgImage();
    const auto& b = expected.cgImage();
    // Missing bitmaps or unequal sizes return before sameSize is set, so no pixel is compared.
    if (!a || !b || a->width() != b->width() || a->height() != b->height()) return difference;
    difference.sameSize = true;
    size_t differing = 0;
    const size_t count = size_t(a->width()) * size_t(a->height());
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = a->pixels()[i], q = b->pixels()[i];
        int worst = 0;
        // Each of the word's four bytes is compared, alpha included: 0xFF102030 against 0xFF10203A
        // gives a gap of 10, above 8.
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
        difference.maxChannelDelta = std::max(difference.maxChannelDelta, worst);
        if (worst > kNoiseDelta) ++differing;
    }
    difference.differingPixels = differing;
    // An image with no pixels gives a fraction of 0 rather than a division by zero.
    difference.differingFraction = count ? double(differing) / double(count) : 0;
    return difference;
}

std::shared_ptr<UIImage> Snapshot::differenceImage(const UIImage& actual, const UIImage& expected) {
    const auto& a = actual.cgImage();
    const auto& b = expected.cgImage();
    if (!a || !b || a->width() != b->width() || a->height() != b->height()) return nullptr;
    const size_t count = size_t(a->width()) * size_t(a->height());
    std::vector<uint32_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = a->pixels()[i], q = b->pixels()[i];
        int worst = 0;
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
        if (worst > kNoiseDelta) {
            out[i] = packARGB(255, 255, 0, 0);
            continue;
        }
        // Light grey from the expected pixel's brightness, so the red stands out.
        const int grey = (redOf(q) + greenOf(q) + blueOf(q)) / 3;
        // Maps grey 0..255 onto 200..255: black becomes 200 and white 255, and 128 gives 200 + 27
        // = 227.
        const auto faded = uint8_t(200 + grey * 55 / 255);
        out[i] = packARGB(255, faded, faded, faded);
    }
    auto bitmap = CGImage::createWithPixels(std::move(out), a->width(), a->height());
    // The result takes the expected image's scale, so it lines up with that image point for point.
    return bitmap ? UIImage::imageWithCGImage(bitmap, expected.scale()) : nullptr;
}

bool Snapshot::matches(const UIImage& actual, const UIImage& expected, double maxFraction) {
    const Difference difference = compare(actual, expected);
    return difference.sameSize && difference.differingFraction <= maxFraction;
}
