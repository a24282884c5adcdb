#pragma once

#include "kit/foundation/Result.h"
#include "kit/uikit/UIImage.h"

#include <filesystem>
#include <memory>

class UIView;

/// PNG pictures of windows and views for tests and for people, and the comparison of a
/// picture with a stored one. Main queue only (rendering); comparing is a pure function.
class Snapshot {
public:
    struct Difference {
        bool sameSize {false};
        int maxChannelDelta {0}; // largest difference of one channel, 0..255
        double differingFraction {0}; // share of pixels with any channel off by more than 8
        size_t differingPixels {0}; // pixels with any channel off by more than 8
    };

    /// Renders the view (a window renders whole) at the screen's scale and writes a PNG.
    [[nodiscard]] static Result<void> writePNG(UIView& view, const std::filesystem::path& path);
    [[nodiscard]] static Result<void> writePNG(const UIImage& image, const std::filesystem::path& path);
    /// The screen as it shows now, every visible window.
    [[nodiscard]] static Result<void> writeScreenPNG(const std::filesystem::path& path);

    static Difference compare(const UIImage& actual, const UIImage& expected);
    /// The expected picture faded to grey with every differing pixel in full red, for a person
    /// to find what moved; nullptr when the sizes differ.
    static std::shared_ptr<UIImage> differenceImage(const UIImage& actual, const UIImage& expected);
    /// Same size, and at most `maxFraction` of the pixels have a channel off by more than 8.
    static bool matches(const UIImage& actual, const UIImage& expected, double maxFraction = 0.005);
};
