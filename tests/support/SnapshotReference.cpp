/*
 * Compares rendered pictures with checked-in PNG references, and offers two colour helpers for
 * tests. matchesReference always writes the picture into snapshotDir() first, then either
 * overwrites the reference (update mode) or loads it and lets Snapshot::compare count the
 * differing pixels. It fails when the sizes differ or the count exceeds the allowance, leaving an
 * expected copy and, for same-size pictures, a diff picture beside the written one.
 * screenMatchesReference and viewMatchesReference only render and pass the result on.
 */
#include "tests/support/SnapshotReference.h"

#include "kit/render/Snapshot.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIImage.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// One pixel in this many may differ (see the header).
constexpr size_t kPixelsPerAllowedDifference = 50'000;

std::string stemOf(const std::string& name) {
    return std::filesystem::path(name).stem().string();
}

} // namespace

std::filesystem::path snapshotReferenceDir() {
    // The folder comes from a compile-time macro, not from the environment.
    return ZEPA_SNAPSHOT_REFERENCE_DIR;
}

::testing::AssertionResult matchesReference(const UIImage& picture, const std::string& name) {
    const auto left = snapshotDir() / name;
    if (!Snapshot::writePNG(picture, left)) return ::testing::AssertionFailure() << "cannot write " << left;
    const auto reference = snapshotReferenceDir() / name;
    const char* update = std::getenv("ZEPA_UPDATE_SNAPSHOTS");
    // Any non-empty value turns on update mode; an empty value compares as usual.
    if (update && *update) {
        if (!Snapshot::writePNG(picture, reference))
            return ::testing::AssertionFailure() << "cannot write " << reference;
        return ::testing::AssertionSuccess();
    }
    auto expected = UIImage::imageWithContentsOfFile(reference);
    if (!expected || !expected->cgImage())
        return ::testing::AssertionFailure()
            << "no reference " << reference << " (scripts/update-snapshots writes it)";
    const auto difference = Snapshot::compare(picture, *expected);
    const auto& bitmap = *picture.cgImage();
    // Integer division: a 300x200 picture (60 000 pixels) allows 1 differing pixel, and any
    // picture under 50 000 pixels allows none.
    const size_t allowed = size_t(bitmap.width()) * size_t(bitmap.height()) / kPixelsPerAllowedDifference;
    if (difference.sameSize && difference.differingPixels <= allowed) return ::testing::AssertionSuccess();

    // Written before the failure is built, for size and pixel mismatches alike.
    const auto expectedCopy = snapshotDir() / (stemOf(name) + ".expected.png");
    Snapshot::writePNG(*expected, expectedCopy)
        .ignore("the comparison fails either way; the copy only helps to look");
    auto failure = ::testing::AssertionFailure()
        << name << " differs from its reference " << reference << ": ";
    // With different sizes no difference picture is made; the message reports both sizes and
    // points at the written picture.
    if (!difference.sameSize) {
        return failure << "size " << bitmap.width() << "x" << bitmap.height() << ", reference "
                       << expected->cgImage()->width() << "x" << expected->cgImage()->height() << "; see "
                       << left;
    }
    const auto diffPath = snapshotDir() / (stemOf(name) + ".diff.png");
    if (auto diff = Snapshot::differenceImage(picture, *expected))
        Snapshot::writePNG(*diff, diffPath)
            .ignore("the comparison fails either way; the picture only helps to look");
    return failure << difference.differingPixels << " pixels differ (at most " << allowed
                   << " may; largest channel difference " << difference.maxChannelDelta << "); see "
                   << diffPath;
}

::testing::AssertionResult screenMatchesReference(const std::string& name) {
    auto image = ViewRenderer::renderScreen();
    if (!image) return ::testing::AssertionFailure() << "the screen cannot be drawn";
    return matchesReference(*image, name);
}

::testing::AssertionResult viewMatchesReference(UIView& view, const std::string& name) {
    auto image = ViewRenderer::renderView(view);
    if (!image) return ::testing::AssertionFailure() << "the view has no area to draw";
    return matchesReference(*image, name);
}

double contrastRatio(uint32_t first, uint32_t second) {
    const auto luminance = [](uint32_t rgb) {
        const auto channel = [](uint32_t value) {
            const double c = double(value & 0xff) / 255.0;
            // Turns an sRGB channel into linear light: small values scale linearly, larger ones
            // follow the 2.4 power curve.
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8) + 0.0722 * channel(rgb);
    };
    const double a = luminance(first), b = luminance(second);
    // The lighter luminance is always on top, so argument order does not matter; the 0.05 keeps
    // black from dividing by zero: black and white give 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

int pixelsOtherThan(const UIImage& picture, uint32_t flat, int top, int bottom) {
    const auto& bitmap = picture.cgImage();
    // A picture without a bitmap counts no pixels.
    if (!bitmap) return 0;
    int count = 0;
    // The row range is clamped to the bitmap, so an out-of-range top or bottom only shrinks it,
    // and top >= bottom counts nothing.
    for (int y = std::max(0, top); y < std::min(bottom, bitmap->height()); ++y)
        for (int x = 0; x < bitmap->width(); ++x)
            count += (bitmap->pixelAt(x, y) & 0xffffff) != flat;
    return count;
}
