/*
 * Finds 77 face landmarks in a gray plane, given the rough rectangle of a face in it. A copy of
 * the plane, shrunk to at most 400 pixels a side, goes to the shared face detector, and the box
 * nearest the rectangle's centre seeds the shared shape model; with no box, a square derived from
 * the rectangle seeds it instead. The model's 68 points are then rebuilt into the 77-point layout
 * and held inside the plane. One mutex serialises every search because the detector and model are
 * shared process-wide.
 */
#include "engine/LocateFaceLandmarks.h"

#include "kit/media/FaceModels.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace engine {

namespace {

// Planes are searched for the face box on a copy whose longer side is at most this; the face
// fills most of the plane, so it stays far above the detector's 80-pixel window.
constexpr int kDetectionMaxSide = 400;
// A face box of the detector's own threshold: the plane is known to hold a face, so a weak box
// near its centre is still a better start than a box derived from the plane.
constexpr double kBoxMinConfidence = 0.0;
// Without a detected box the shape starts from a centred square of this part of the face
// rectangle's shorter side.
constexpr double kDerivedBoxSide = 0.62;

// A 2-D point in plane pixels, with just the arithmetic that the layout mapping below needs.
struct Point {
    float x {0};
    float y {0};
};

Point operator+(Point a, Point b) {
    return {a.x + b.x, a.y + b.y};
}
Point operator-(Point a, Point b) {
    return {a.x - b.x, a.y - b.y};
}
Point operator*(float s, Point a) {
    return {s * a.x, s * a.y};
}

// Held for a whole search, so concurrent callers never use the shared detector and shape model at
// the same time.
std::mutex s_searchLock;

// Shrinks by box averaging: each output pixel is the rounded mean of the source block it covers.
// For example, 1000×600 becomes 400×240, and output column 1 averages source columns 2 to 4. A
// plane no longer than 400 on either side is copied pixel for pixel.
std::vector<uint8_t> reducedCopy(const uint8_t* plane, int width, int height, int& outWidth, int& outHeight) {
    const int longer = std::max(width, height);
    const double scale = longer > kDetectionMaxSide ? static_cast<double>(kDetectionMaxSide) / longer : 1.0;
    outWidth = std::max(1, static_cast<int>(width * scale));
    outHeight = std::max(1, static_cast<int>(height * scale));
    std::vector<uint8_t> out(static_cast<size_t>(outWidth) * outHeight);
    for (int j = 0; j < outHeight; ++j) {
        // The product is taken in 64 bits so that j·height cannot overflow on large planes. Taking
        // the max with ya + 1 keeps every block at least one pixel tall.
        const int ya = static_cast<int>(static_cast<long long>(j) * height / outHeight);
        const int yb = std::max(ya + 1, static_cast<int>(static_cast<long long>(j + 1) * height / outHeight));
        for (int i = 0; i < outWidth; ++i) {
            const int xa = static_cast<int>(static_cast<long long>(i) * width / outWidth);
            const int xb
                = std::max(xa + 1, static_cast<int>(static_cast<long long>(i + 1) * width / outWidth));
            unsigned sum = 0;
            for (int y = ya; y < yb; ++y)
                for (int x = xa; x < xb; ++x)
                    sum += plane[static_cast<size_t>(y) * width + x];
            const unsigned count = static_cast<unsigned>((yb - ya) * (xb - xa));
            // Adding half the count rounds to the nearest value rather than truncating.
            out[static_cast<size_t>(j) * outWidth + i] = static_cast<uint8_t>((sum + count / 2) / count);
        }
    }
    return out;
}

// Detector boxes come back in the reduced copy's pixels, and multiplying by width/w returns them
// to plane pixels. Among all boxes, the one whose centre lies nearest the face rectangle's centre,
// by squared distance, is chosen.
media::FaceBox faceBox(
    const uint8_t* plane, int width, int height, int faceX, int faceY, int faceWidth, int faceHeight) {
    int w = 0, h = 0;
    const std::vector<uint8_t> small = reducedCopy(plane, width, height, w, h);
    const double scale = static_cast<double>(width) / w;
    const double cx = faceX + faceWidth * 0.5;
    const double cy = faceY + faceHeight * 0.5;
    const auto boxes = media::FaceDetectorModel::shared().detect({small.data(), w, h, w}, kBoxMinConfidence);
    const media::FaceBox* nearest = nullptr;
    double nearestDistance = 0;
    for (const media::FaceBox& box : boxes) {
        const double dx = (box.left + box.right) * 0.5 * scale - cx;
        const double dy = (box.top + box.bottom) * 0.5 * scale - cy;
        const double distance = dx * dx + dy * dy;
        // The strict comparison keeps the earlier box when two are equally near.
        if (!nearest || distance < nearestDistance) nearest = &box, nearestDistance = distance;
    }
    if (nearest) {
        // The left and top edges are truncated and the right and bottom edges rounded up, so the
        // scaled box never shrinks inside the detected area.
        return {static_cast<int>(nearest->left * scale), static_cast<int>(nearest->top * scale),
            static_cast<int>(std::ceil(nearest->right * scale)),
            static_cast<int>(std::ceil(nearest->bottom * scale)), nearest->confidence};
    }
    // For a 200×300 rectangle centred at (300, 400), the side is 124, which gives a box from (238,
    // 338) to (362, 462) with confidence 0. The inner max keeps a zero-sized rectangle at a side
    // of at least one pixel.
    const double side = std::max(1.0, kDerivedBoxSide * std::max(1, std::min(faceWidth, faceHeight)));
    const int left = static_cast<int>(std::lround(cx - side / 2));
    const int top = static_cast<int>(std::lround(cy - side / 2));
    const int extent = static_cast<int>(std::lround(side));
    return {left, top, left + extent, top + extent, 0};
}

} // namespace

// Each of the 77 points is either a markup point, a blend L(a, b, t) = a + t·(b − a) of two markup
// points, the mean of four points, or an offset F from a base point.
void landmarks77FromShape68(const float shape68[136], float points77[154]) {
    auto P = [&](int i) { return Point {shape68[2 * i], shape68[2 * i + 1]}; };
    auto L = [&](int a, int b, float t) { return P(a) + t * (P(b) - P(a)); };
    // M is the midpoint of points 36 and 45, X spans from 36 to 45, and U runs from point 33 up to
    // M. Offsets given in units of X and U therefore grow, shrink and turn with the face, so
    // forehead points such as p[13..15] land 1.3 to 1.5 U above M.
    const Point M = 0.5f * (P(36) + P(45));
    const Point X = P(45) - P(36);
    const Point U = M - P(33);
    auto F = [&](Point base, float a, float c) { return base + a * X + c * U; };
    auto mean4 = [&](int a, int b, int c, int d) { return 0.25f * (P(a) + P(b) + P(c) + P(d)); };

    Point p[77];
    p[0] = P(0), p[1] = L(1, 2, 0.25f), p[2] = L(2, 3, 0.37f), p[3] = L(3, 4, 0.55f), p[4] = L(5, 6, 0.20f);
    p[5] = L(6, 7, 0.84f), p[6] = P(8), p[7] = L(10, 9, 0.84f), p[8] = L(11, 10, 0.20f),
    p[9] = L(13, 12, 0.55f);
    p[10] = L(14, 13, 0.37f), p[11] = L(15, 14, 0.25f), p[12] = P(16);
    p[13] = F(M, 0.387f, 1.332f), p[14] = F(M, 0, 1.467f), p[15] = F(M, -0.387f, 1.332f);
    p[16] = L(19, 20, 0.57f), p[17] = L(18, 19, 0.36f), p[18] = P(17);
    p[19] = F(p[17], 0, -0.12f), p[20] = F(p[16], 0, -0.12f), p[21] = L(20, 21, 0.84f);
    p[22] = L(23, 22, 0.84f), p[23] = L(24, 23, 0.57f), p[24] = L(25, 24, 0.36f), p[25] = P(26);
    p[26] = F(p[24], 0, -0.12f), p[27] = F(p[23], 0, -0.12f);
    p[28] = F(L(44, 43, 0.5f), 0, 0.105f), p[29] = F(L(37, 38, 0.5f), 0, 0.105f);
    p[30] = P(39), p[31] = L(39, 38, 0.79f), p[32] = L(38, 37, 0.50f), p[33] = L(37, 36, 0.18f),
    p[34] = P(36);
    p[35] = L(41, 36, 0.17f), p[36] = L(40, 41, 0.47f), p[37] = L(39, 40, 0.76f);
    p[38] = mean4(37, 38, 40, 41), p[39] = mean4(43, 44, 46, 47);
    p[40] = P(42), p[41] = L(42, 43, 0.79f), p[42] = L(43, 44, 0.50f), p[43] = L(44, 45, 0.18f),
    p[44] = P(45);
    p[45] = L(46, 45, 0.17f), p[46] = L(47, 46, 0.47f), p[47] = L(42, 47, 0.76f);
    // p[49] is set first because p[48] and p[50] are offsets from it.
    p[49] = L(28, 29, 0.75f), p[48] = F(p[49], 0.12f, 0), p[50] = F(p[49], -0.12f, 0);
    p[51] = F(P(31), 0.03f, 0.10f), p[52] = P(30), p[53] = F(P(35), -0.03f, 0.10f),
    p[54] = F(P(35), 0.093f, 0.207f);
    p[55] = P(35), p[56] = P(33), p[57] = P(31), p[58] = F(P(31), -0.093f, 0.207f);
    for (int i = 0; i < 7; ++i)
        p[59 + i] = P(48 + i);
    p[66] = L(63, 64, 0.32f), p[67] = P(62), p[68] = L(61, 60, 0.32f);
    p[69] = L(67, 60, 0.32f), p[70] = P(66), p[71] = L(65, 64, 0.32f);
    p[72] = L(54, 55, 0.82f), p[73] = L(55, 56, 0.68f), p[74] = P(57), p[75] = L(59, 58, 0.68f);
    p[76] = L(48, 59, 0.82f);
    for (int i = 0; i < 77; ++i) {
        points77[2 * i] = p[i].x;
        points77[2 * i + 1] = p[i].y;
    }
}

} // namespace engine

void LocateFaceLandmarks(const uint8_t* plane, int width, int height, int faceX, int faceY, int faceWidth,
    int faceHeight, float points[154]) {
    // Zeroing first means every early return below leaves all 154 values at zero.
    std::fill_n(points, 154, 0.0f);
    if (!plane || width <= 0 || height <= 0) return;
    std::lock_guard<std::mutex> guard(engine::s_searchLock);
    const media::ShapeModel* model = media::ShapeModel::shared();
    if (!model) return;
    const media::FaceBox box = engine::faceBox(plane, width, height, faceX, faceY, faceWidth, faceHeight);
    media::Shape68 shape {};
    if (!model->predict({plane, width, height, width}, box, shape)) return;
    engine::landmarks77FromShape68(shape.data(), points);
    for (int i = 0; i < 77; ++i) {
        // The shape can reach past the plane, for example forehead points on a face near the top
        // edge, so each coordinate is held within 0 to size − 1.
        points[2 * i] = std::clamp(points[2 * i], 0.0f, static_cast<float>(width - 1));
        points[2 * i + 1] = std::clamp(points[2 * i + 1], 0.0f, static_cast<float>(height - 1));
    }
}
