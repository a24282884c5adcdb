// The face-driven operations of UIImage(ImageProccess): landmarks and the face image list.
#include "engine/UIImage+ImageProccess.h"

#include "engine/ApplyExpression.h"
#include "engine/CPXFaceWarp.h"
#include "engine/LocateFaceLandmarks.h"
#include "engine/UIImage+ImageData.h"

#include <algorithm>

namespace UIImageImageProccess {

namespace {

// Count of landmark points; the float arrays hold twice this, x then y.
constexpr int kPointCount = 77;
constexpr int kExpressionCount = 5;

// The photo's premultiplied buffer and its size. The engine takes the size in points as the
// pixel size; should the bitmap disagree (a photo not at scale 1 and upright), its own size
// is used so the buffer is never read past its end.
struct PhotoBuffer {
    std::vector<uint8_t> argb;
    int width {0};
    int height {0};
};

// Returns an empty 0 x 0 buffer when the photo has no bitmap or no pixel data, and callers test
// argb for emptiness.
PhotoBuffer photoBuffer(const UIImage& photo) {
    PhotoBuffer buffer;
    buffer.argb = UIImageImageData::ARGBData(photo);
    if (buffer.argb.empty() || !photo.cgImage()) return {};
    buffer.width = static_cast<int>(photo.size().width);
    buffer.height = static_cast<int>(photo.size().height);
    // Falls back to the bitmap's own size when the point size is not positive or width x height x
    // 4 differs from the byte count.
    if (buffer.width <= 0 || buffer.height <= 0
        || static_cast<size_t>(buffer.width) * static_cast<size_t>(buffer.height) * 4 != buffer.argb.size()) {
        buffer.width = photo.cgImage()->width();
        buffer.height = photo.cgImage()->height();
    }
    return buffer;
}

std::vector<float> landmarksOf(const PhotoBuffer& buffer, CGRect faceRect) {
    // Truncate, then clip to the photo.
    const int x = static_cast<int>(faceRect.origin.x);
    const int y = static_cast<int>(faceRect.origin.y);
    // Sums in long long so a huge origin plus width cannot overflow int. Example on an 80 x 40
    // photo: origin (-20.7, 10) and size (100.9, 50) give x -20 and right 80, so columns 0 to 79;
    // they give y 10 and bottom 60, clipped to 40, so 30 rows.
    const long long right = static_cast<long long>(x) + static_cast<int>(faceRect.size.width);
    const long long bottom = static_cast<long long>(y) + static_cast<int>(faceRect.size.height);
    const int left = std::clamp(x, 0, buffer.width);
    const int top = std::clamp(y, 0, buffer.height);
    // Clamping the far edge to at least the near one keeps w and h non-negative, so a rectangle
    // wholly outside the photo yields an empty plane.
    const int w = static_cast<int>(std::clamp<long long>(right, left, buffer.width) - left);
    const int h = static_cast<int>(std::clamp<long long>(bottom, top, buffer.height) - top);

    std::vector<uint8_t> plane(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int row = 0; row < h; ++row) {
        const uint8_t* pixel
            = buffer.argb.data() + (static_cast<size_t>(top + row) * buffer.width + left) * 4;
        uint8_t* out = plane.data() + static_cast<size_t>(row) * w;
        for (int col = 0; col < w; ++col, pixel += 4)
            out[col] = static_cast<uint8_t>(0.3 * pixel[1] + 0.6 * pixel[2] + 0.1 * pixel[3]);
    }
    std::vector<float> points(2 * kPointCount);
    // The locator searches the whole cropped plane, and its points, relative to the crop, are
    // shifted by left and top into photo pixels below.
    LocateFaceLandmarks(plane.data(), w, h, 0, 0, w, h, points.data());
    for (int i = 0; i < kPointCount; ++i) {
        points[2 * i] += static_cast<float>(left);
        points[2 * i + 1] += static_cast<float>(top);
    }
    return points;
}

} // namespace

std::vector<float> imageInitFace(const UIImage& photo, CGRect faceRect) {
    const PhotoBuffer buffer = photoBuffer(photo);
    if (buffer.argb.empty()) return {};
    return landmarksOf(buffer, faceRect);
}

std::vector<std::shared_ptr<UIImage>> imageListExpress(
    const std::shared_ptr<UIImage>& photo, CGRect faceRect) {
    if (!photo) return {};
    // Six references to the same image object, not six copies.
    if (faceRect.size.width == 0 || faceRect.size.height == 0)
        return std::vector<std::shared_ptr<UIImage>>(kExpressionCount + 1, photo);
    const PhotoBuffer buffer = photoBuffer(*photo);
    if (buffer.argb.empty()) return {};
    const std::vector<float> landmarks = landmarksOf(buffer, faceRect);

    std::vector<std::shared_ptr<UIImage>> list;
    std::vector<uint8_t> work(buffer.argb.size());
    // One warp engine serves all five expressions.
    CPXFaceWarp warp;
    for (int n = 0; n <= kExpressionCount; ++n) {
        // Each pass restarts from the untouched photo, so expressions never stack; pass 0 is the
        // plain redraw.
        std::copy(buffer.argb.begin(), buffer.argb.end(), work.begin());
        if (n >= 1)
            engine::ApplyExpression(
                warp, work.data(), buffer.width, buffer.height, landmarks.data(), kPointCount, n);
        auto image = UIImageImageData::imageWithARGBData(work, buffer.width, buffer.height);
        // A single failed image drops the whole list.
        if (!image) return {};
        list.push_back(std::move(image));
    }
    return list;
}

} // namespace UIImageImageProccess
