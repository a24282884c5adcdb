#pragma once

#include <cstdint>

/// Bilinear resize of an 8-bit plane (strides equal to the widths) into the caller's
/// destination; equal sizes copy. Source positions before the first pixel are held at it. Any
/// thread: pure function.
void ResizeGrayImage(
    const uint8_t* source, uint8_t* destination, int srcWidth, int srcHeight, int dstWidth, int dstHeight);
