// Turns one rendered overlay picture into the looping animated GIF of a welcome page:
//   welcome_gif <picture.png> <out.gif>
// The face bobs and breathes over eight frames on a transparent square a little larger than
// the picture.
#include "engine/PXGIF.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"

#include <cmath>
#include <cstdio>
#include <numbers>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: welcome_gif <picture.png> <out.gif>\n");
        return 2;
    }
    auto picture = UIImage::imageWithContentsOfFile(argv[1]);
    if (!picture) {
        std::fprintf(stderr, "welcome_gif: cannot read %s\n", argv[1]);
        return 1;
    }
    constexpr int kFrames = 8;
    constexpr int kDelay = 12; // hundredths of a second
    const CGSize size = picture->size();
    const double side = std::max(size.width, size.height) * 1.2;
    std::vector<std::shared_ptr<UIImage>> frames;
    for (int i = 0; i < kFrames; ++i) {
        const double phase = 2 * std::numbers::pi * i / kFrames;
        const double scale = 1 + 0.05 * std::sin(phase);
        const double lift = side * 0.05 * std::sin(phase);
        const double w = size.width * scale / 1.1;
        const double h = size.height * scale / 1.1;
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(side, side), false, 1);
        picture->drawInRect(CGRectMake((side - w) / 2, (side - h) / 2 - lift, w, h));
        frames.push_back(UIGraphicsGetImageFromCurrentImageContext());
        UIGraphicsEndImageContext();
    }
    PXGIF writer;
    if (!writer.GifSaveUIImage(frames, argv[2], kDelay, CGSizeMake(side, side))) {
        std::fprintf(stderr, "welcome_gif: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
