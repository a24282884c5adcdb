/*
 * Draws images, stretching capped images as nine slices, and places an image inside bounds for
 * each content mode. drawImage splits the image at its caps, squeezes the caps when the target is
 * too small, and snaps the inner joins to device pixels under the current context's matrix. Each
 * slice is then cut out in pixels and drawn.
 */
#include "kit/uikit/ImageDrawing.h"

#include "kit/coregraphics/CGContext.h"
#include "kit/uikit/UIImage.h"

#include <algorithm>
#include <cmath>

namespace {

// One slice of a stretchable image: a bitmap piece drawn over a destination rectangle.
void drawSlice(const UIImage& image, CGRect sourcePoints, CGRect destination) {
    // Empty slices are skipped, such as a right cap of width 0.
    if (sourcePoints.size.width <= 0 || sourcePoints.size.height <= 0) return;
    if (destination.size.width <= 0 || destination.size.height <= 0) return;
    // Converts the source from points to bitmap pixels.
    const double scale = image.scale();
    const CGRect pixels = CGRectMake(sourcePoints.origin.x * scale, sourcePoints.origin.y * scale,
        sourcePoints.size.width * scale, sourcePoints.size.height * scale);
    auto piece = image.cgImage()->createWithImageInRect(pixels);
    if (!piece) return;
    UIImage(piece, scale, UIImageOrientation::Up).drawInRect(destination);
}

// Moves the two inner joins of a row or column of slices onto whole device pixels. Slices that
// meet inside a pixel each cover part of it, and their blend lets the background through as a
// faint seam. `scale` and `offset` map this axis to device pixels.
void snapJoins(double edges[4], double scale, double offset) {
    // A zero or non-finite scale or offset leaves the edges as they are.
    if (scale == 0 || !std::isfinite(scale) || !std::isfinite(offset)) return;
    for (int i = 1; i <= 2; ++i) {
        // Example: scale 2, offset 0, edge 10.3 gives device 20.6, rounded to 21, so the edge
        // becomes 10.5.
        const double device = std::round(edges[i] * scale + offset);
        edges[i] = (device - offset) / scale;
    }
    // Clamping keeps the edges in order so no width turns negative. min and max also cover a
    // negative scale, where the edges run backwards.
    edges[2] = std::clamp(edges[2], std::min(edges[0], edges[3]), std::max(edges[0], edges[3]));
    edges[1] = std::clamp(edges[1], std::min(edges[0], edges[2]), std::max(edges[0], edges[2]));
}

} // namespace

void ImageDrawing::drawImage(const UIImage& image, CGRect rect) {
    const int leftCap = image.leftCapWidth(), topCap = image.topCapHeight();
    // Images with no caps, no CGImage, or an orientation other than Up are drawn whole.
    if ((leftCap == 0 && topCap == 0) || !image.cgImage()
        || image.imageOrientation() != UIImageOrientation::Up) {
        image.drawInRect(rect);
        return;
    }
    const CGSize size = image.size();
    // A cap of 0 means that direction does not stretch its ends: the whole width stretches.
    const double left = leftCap > 0 ? std::min<double>(leftCap, size.width) : 0;
    // The stretched middle is one point wide and the right cap is whatever remains. Example: width
    // 30 with leftCap 10 gives left 10, middle 1, right 19.
    const double middleWidth = leftCap > 0 ? std::min(1.0, size.width - left) : size.width;
    const double right = leftCap > 0 ? std::max(0.0, size.width - left - middleWidth) : 0;
    const double top = topCap > 0 ? std::min<double>(topCap, size.height) : 0;
    const double middleHeight = topCap > 0 ? std::min(1.0, size.height - top) : size.height;
    const double bottom = topCap > 0 ? std::max(0.0, size.height - top - middleHeight) : 0;

    const double srcX[3] = {0, left, left + middleWidth};
    const double srcW[3] = {left, middleWidth, right};
    const double srcY[3] = {0, top, top + middleHeight};
    const double srcH[3] = {top, middleHeight, bottom};
    // A destination smaller than the two caps squeezes the caps and drops the middle.
    const double squeezeX
        = left + right > rect.size.width && left + right > 0 ? rect.size.width / (left + right) : 1;
    const double squeezeY
        = top + bottom > rect.size.height && top + bottom > 0 ? rect.size.height / (top + bottom) : 1;
    const double dLeft = left * squeezeX, dRight = right * squeezeX;
    const double dTop = top * squeezeY, dBottom = bottom * squeezeY;
    const double stretchW = std::max(0.0, rect.size.width - dLeft - dRight);
    const double stretchH = std::max(0.0, rect.size.height - dTop - dBottom);
    double xs[4] = {rect.origin.x, rect.origin.x + dLeft, rect.origin.x + dLeft + stretchW,
        rect.origin.x + dLeft + stretchW + dRight};
    double ys[4] = {rect.origin.y, rect.origin.y + dTop, rect.origin.y + dTop + stretchH,
        rect.origin.y + dTop + stretchH + dBottom};
    if (auto context = CGContextStack::current()) {
        cairo_matrix_t toDevice;
        cairo_get_matrix(context->cairo(), &toDevice);
        // Snapping runs only with a current context and a matrix that has no rotation or skew.
        if (toDevice.xy == 0 && toDevice.yx == 0) {
            snapJoins(xs, toDevice.xx, toDevice.x0);
            snapJoins(ys, toDevice.yy, toDevice.y0);
        }
    }
    // Widths come from the snapped edges, so neighbouring slices share each join exactly.
    const double dstX[3] = {xs[0], xs[1], xs[2]};
    const double dstW[3] = {xs[1] - xs[0], xs[2] - xs[1], xs[3] - xs[2]};
    const double dstY[3] = {ys[0], ys[1], ys[2]};
    const double dstH[3] = {ys[1] - ys[0], ys[2] - ys[1], ys[3] - ys[2]};
    // Draws the nine slices row by row, with source columns and rows paired to the destination
    // ones.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            drawSlice(image, CGRectMake(srcX[column], srcY[row], srcW[column], srcH[row]),
                CGRectMake(dstX[column], dstY[row], dstW[column], dstH[row]));
}

// Example: a 200x100 image in 100x100 bounds. Fit scales by 0.5 to 100x50 at y 25. Fill scales by
// 1 to 200x100 at x -50.
CGRect ImageDrawing::rectForContentMode(CGSize imageSize, CGRect bounds, UIViewContentMode mode) {
    const double w = imageSize.width, h = imageSize.height;
    const double bw = bounds.size.width, bh = bounds.size.height;
    const double x0 = bounds.origin.x, y0 = bounds.origin.y;
    switch (mode) {
    case UIViewContentMode::ScaleToFill:
    case UIViewContentMode::Redraw:
        return bounds;
    case UIViewContentMode::ScaleAspectFit:
    case UIViewContentMode::ScaleAspectFill: {
        // A zero or negative image size cannot be scaled, so the bounds are returned.
        if (w <= 0 || h <= 0) return bounds;
        const double fit = std::min(bw / w, bh / h), fill = std::max(bw / w, bh / h);
        const double s = mode == UIViewContentMode::ScaleAspectFit ? fit : fill;
        return CGRectMake(x0 + (bw - w * s) / 2, y0 + (bh - h * s) / 2, w * s, h * s);
    }
    case UIViewContentMode::Center:
        // A larger image gets negative offsets and hangs over the bounds equally on each side.
        return CGRectMake(x0 + (bw - w) / 2, y0 + (bh - h) / 2, w, h);
    case UIViewContentMode::Top:
        return CGRectMake(x0 + (bw - w) / 2, y0, w, h);
    case UIViewContentMode::Bottom:
        return CGRectMake(x0 + (bw - w) / 2, y0 + bh - h, w, h);
    case UIViewContentMode::Left:
        return CGRectMake(x0, y0 + (bh - h) / 2, w, h);
    case UIViewContentMode::Right:
        return CGRectMake(x0 + bw - w, y0 + (bh - h) / 2, w, h);
    case UIViewContentMode::TopLeft:
        return CGRectMake(x0, y0, w, h);
    case UIViewContentMode::TopRight:
        return CGRectMake(x0 + bw - w, y0, w, h);
    case UIViewContentMode::BottomLeft:
        return CGRectMake(x0, y0 + bh - h, w, h);
    case UIViewContentMode::BottomRight:
        return CGRectMake(x0 + bw - w, y0 + bh - h, w, h);
    }
    // Reached for a mode value that matches none of the cases.
    return bounds;
}
