#pragma once

// Where each pixel of a 3 x 2 picture lands once the picture is turned upright, for every
// orientation a picture can be stored in.

#include "kit/uikit/UIImage.h"

#include <array>

struct UprightPlacement {
    UIImageOrientation orientation;
    int uprightWidth;
    // Where bitmap pixel (c, r) lands upright.
    int (*x)(int c, int r);
    int (*y)(int c, int r);
};

inline const std::array<UprightPlacement, 8>& uprightPlacementsOf3x2() {
    static const std::array<UprightPlacement, 8> placements {{
        {UIImageOrientation::Up, 3, [](int c, int) { return c; }, [](int, int r) { return r; }},
        {UIImageOrientation::Down, 3, [](int c, int) { return 2 - c; }, [](int, int r) { return 1 - r; }},
        {UIImageOrientation::Left, 2, [](int, int r) { return r; }, [](int c, int) { return 2 - c; }},
        {UIImageOrientation::Right, 2, [](int, int r) { return 1 - r; }, [](int c, int) { return c; }},
        {UIImageOrientation::UpMirrored, 3, [](int c, int) { return 2 - c; }, [](int, int r) { return r; }},
        {UIImageOrientation::DownMirrored, 3, [](int c, int) { return c; }, [](int, int r) { return 1 - r; }},
        {UIImageOrientation::LeftMirrored, 2, [](int, int r) { return r; }, [](int c, int) { return c; }},
        {UIImageOrientation::RightMirrored, 2, [](int, int r) { return 1 - r; },
            [](int c, int) { return 2 - c; }},
    }};
    return placements;
}
