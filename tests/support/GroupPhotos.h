#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

/// Group-photo fixtures made from the test photos: a head cut from a portrait (or an animal's
/// head from an animal photo), scaled so its face is a given width, turned slightly, blurred and
/// pasted with a soft edge into a 500 x 375 scene of textured background. RGBA8, rows top first.
namespace grouphotos {

constexpr int kSceneWidth = 500;
constexpr int kSceneHeight = 375;

struct Rgba {
    std::vector<uint8_t> pixels;
    int width {0};
    int height {0};
};

/// A face of a source photo: the centre and width of the face in source pixels.
struct SourceFace {
    double centreX {0};
    double centreY {0};
    double width {0};
};

/// Where a face was pasted: its centre and width in scene pixels.
struct PlacedFace {
    double centreX {0};
    double centreY {0};
    double width {0};
};

/// The face of astronaut.png (512 x 512) as the detector boxes it, measured once on the photo.
constexpr SourceFace kAstronautFace {223, 127, 88};
/// The cat's head in chelsea.png (451 x 300).
constexpr SourceFace kCatHead {250, 120, 140};

/// Smooth light gradient with a fine deterministic texture, as a wall behind people.
inline Rgba scene(uint32_t seed) {
    Rgba out {std::vector<uint8_t>(size_t(kSceneWidth) * kSceneHeight * 4), kSceneWidth, kSceneHeight};
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < kSceneHeight; ++y)
        for (int x = 0; x < kSceneWidth; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = int(state >> 28) - 8;
            uint8_t* p = &out.pixels[(size_t(y) * kSceneWidth + x) * 4];
            p[0] = uint8_t(std::clamp(150 + x / 8 + noise, 0, 255));
            p[1] = uint8_t(std::clamp(170 + y / 10 + noise, 0, 255));
            p[2] = uint8_t(std::clamp(140 + (x + y) / 16 + noise, 0, 255));
            p[3] = 255;
        }
    return out;
}

/// Pastes the head around face of source into scene so that the face is faceWidth pixels wide
/// with its centre at (cx, cy), turned by degrees and softened by a 3 x 3 blur. The head is
/// an ellipse 1.5 face widths across and 1.9 high with a feathered edge.
inline PlacedFace paste(Rgba& scene, const Rgba& source, SourceFace face, double cx, double cy,
    double faceWidth, double degrees, bool mirrored = false) {
    const double scale = face.width / faceWidth; // source pixels per scene pixel
    const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    const double rx = faceWidth * 0.75, ry = faceWidth * 0.95;
    auto sourceAt = [&](double x, double y, int channel) {
        const int sx = std::clamp(int(std::lround(x)), 0, source.width - 1);
        const int sy = std::clamp(int(std::lround(y)), 0, source.height - 1);
        return double(source.pixels[(size_t(sy) * source.width + sx) * 4 + channel]);
    };
    const int x0 = std::max(0, int(cx - ry - 2)), x1 = std::min(scene.width, int(cx + ry + 2));
    const int y0 = std::max(0, int(cy - ry - 2)), y1 = std::min(scene.height, int(cy + ry + 2));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            // Turned back into the head's own frame.
            const double u = dx * c + dy * s, v = -dx * s + dy * c;
            const double r = std::hypot(u / rx, v / ry);
            if (r >= 1) continue;
            const double alpha = std::clamp((1 - r) * 6, 0.0, 1.0);
            const double su = face.centreX + (mirrored ? -u : u) * scale;
            const double sv = face.centreY + v * scale;
            uint8_t* p = &scene.pixels[(size_t(y) * scene.width + x) * 4];
            for (int ch = 0; ch < 3; ++ch) {
                double sum = 0;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i)
                        sum += sourceAt(su + i * scale * 0.5, sv + j * scale * 0.5, ch);
                p[ch] = uint8_t(std::lround(p[ch] * (1 - alpha) + sum / 9 * alpha));
            }
        }
    return {cx, cy, faceWidth};
}

/// A scene of heads of the given face widths in a row (two rows when there are more than
/// four), alternately turned by +-degrees.
inline std::vector<PlacedFace> pasteRow(Rgba& scene, const Rgba& source, SourceFace face,
    const std::vector<double>& widths, double degrees, bool mirrorEvery = false) {
    std::vector<PlacedFace> placed;
    const int perRow = widths.size() > 4 ? int((widths.size() + 1) / 2) : int(widths.size());
    const int rows = int((widths.size() + perRow - 1) / perRow);
    for (size_t i = 0; i < widths.size(); ++i) {
        const int row = int(i) / perRow, column = int(i) % perRow;
        const double cx = kSceneWidth * (column + 0.5) / perRow;
        const double cy = kSceneHeight * (row + 0.5) / rows;
        const double turn = i % 2 ? -degrees : degrees;
        placed.push_back(paste(scene, source, face, cx, cy, widths[i], turn, mirrorEvery && i % 2));
    }
    return placed;
}

} // namespace grouphotos
