#include "kit/render/SDLHostWindow.h"

#include <gtest/gtest.h>

TEST(SDLHostWindowTests, AZoomTooLargeForTheScreenIsLoweredUntilTheWindowFits) {
    const CGSize tall {320, 568};
    const struct {
        double zoom;
        int width, height;
        double fitted;
    } cases[] = {
        {1.5, 1920, 1080, 1.5}, // fits
        {2, 1920, 1080, 1.8}, // (1080 - 48) / 568 = 1.817, to the step below
        {8, 1920, 1080, 1.8}, {3, 800, 1000, 1.65}, // (1000 - 48) / 568 = 1.676
        {4, 1080, 1920, 3.2}, // a screen on its side: the width binds, (1080 - 48) / 320
        {2, 300, 200, 0.25}, // never below the smallest zoom
        {2, 0, 0, 2}, // the usable area is not known
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(SDLHostWindow::fittedZoom(c.zoom, tall, c.width, c.height), c.fitted)
            << c.zoom << " on " << c.width << " x " << c.height;
}
