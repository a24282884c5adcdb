// Writes the line-art filter's textures into the folder given on the command line:
//   PSLinearDodge.png  256 x 256, grey value min(255, row + column): the dodge of a lightness
//                      (row) by an inverted blurred lightness (column).
//   FaceMask4.png      256 x 256, a white face-shaped oval on black with a soft edge, so lines
//                      fade out toward the hair and the neck.
#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr unsigned kSize = 256;

bool writeGray(const std::string& path, const std::vector<unsigned char>& gray) {
    std::vector<unsigned char> rgba(kSize * kSize * 4);
    for (size_t i = 0; i < gray.size(); ++i) {
        rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = gray[i];
        rgba[i * 4 + 3] = 255;
    }
    unsigned error = lodepng_encode32_file(path.c_str(), rgba.data(), kSize, kSize);
    if (error) std::fprintf(stderr, "%s: %s\n", path.c_str(), lodepng_error_text(error));
    return error == 0;
}

std::vector<unsigned char> linearDodge() {
    std::vector<unsigned char> gray(kSize * kSize);
    for (unsigned row = 0; row < kSize; ++row)
        for (unsigned column = 0; column < kSize; ++column)
            gray[row * kSize + column] = (unsigned char)std::min(255u, row + column);
    return gray;
}

// Distance-like measure of an egg-shaped oval: below 1 inside. The lower half narrows toward the
// chin.
double ovalMeasure(double x, double y) {
    const double centreX = 128, centreY = 124, halfHeight = 112;
    double dy = (y - centreY) / halfHeight;
    double halfWidth = dy < 0 ? 92 : 92 - 22 * dy;
    double dx = (x - centreX) / halfWidth;
    return std::sqrt(dx * dx + dy * dy);
}

std::vector<unsigned char> faceMask() {
    std::vector<unsigned char> gray(kSize * kSize);
    const double inner = 0.78, outer = 1.0; // the soft edge runs between these
    for (unsigned y = 0; y < kSize; ++y) {
        for (unsigned x = 0; x < kSize; ++x) {
            double m = ovalMeasure(x + 0.5, y + 0.5);
            double t = std::clamp((outer - m) / (outer - inner), 0.0, 1.0);
            double smooth = t * t * (3 - 2 * t);
            gray[y * kSize + x] = (unsigned char)std::lround(255 * smooth);
        }
    }
    return gray;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    bool ok = writeGray(folder + "/PSLinearDodge.png", linearDodge());
    ok = writeGray(folder + "/FaceMask4.png", faceMask()) && ok;
    return ok ? 0 : 1;
}
