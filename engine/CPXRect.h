#pragma once

/// An integer rectangle cut out of a CPXGrayImage.
struct CPXRect {
    int x {0};
    int y {0};
    int width {0};
    int height {0};
};
