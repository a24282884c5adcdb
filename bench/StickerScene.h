#pragma once

// A realistic sticker for the benchmarks: six 240 x 320 face images from the test portrait, a
// head mask, and a template of 12 frames of 240 x 240 in which the masked face is scaled,
// swung by a rotation of the head slot and composed under artwork with a face hole, then a
// moving prop is composed over each frame.

#include "engine/UIImage+ImageData.h"
#include "engine/tests/TemplateWriter.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace bench {

inline std::shared_ptr<UIImage> faceImage(const std::shared_ptr<UIImage>& photo, int variant) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(240, 320), true, 1);
    if (photo) photo->drawInRect(CGRectMake(-40 - variant * 3, variant * 2, 320, 320));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

inline std::vector<std::shared_ptr<UIImage>> faceImages() {
    auto photo = UIImage::imageWithContentsOfFile(
        std::filesystem::path(ZEPA_TEST_DATA_DIR) / "photos/astronaut.png");
    std::vector<std::shared_ptr<UIImage>> list;
    for (int i = 0; i < 6; ++i)
        list.push_back(faceImage(photo, i));
    return list;
}

// Opaque; red 0 inside the head ellipse, 255 outside.
inline std::shared_ptr<UIImage> headMask() {
    std::vector<uint8_t> argb;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 240; ++x) {
            double dx = (x - 120) / 100.0, dy = (y - 150) / 140.0;
            uint8_t r = dx * dx + dy * dy <= 1 ? 0 : 255;
            argb.insert(argb.end(), {255, r, r, r});
        }
    return UIImageImageData::imageWithARGBData(argb, 240, 320);
}

// 240 x 240 artwork: a coloured card with rounded transparency outside and a face hole.
inline std::vector<uint8_t> artworkPng() {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; ++x) {
            double cx = (x - 120) / 118.0, cy = (y - 120) / 118.0;
            double hx = (x - 120) / 60.0, hy = (y - 130) / 75.0;
            bool outside = cx * cx * cx * cx + cy * cy * cy * cy > 1;
            bool hole = hx * hx + hy * hy < 1;
            uint8_t a = outside || hole
                ? 0
                : static_cast<uint8_t>(std::min(255.0, 255 * (hx * hx + hy * hy - 1) * 4));
            rgba.insert(
                rgba.end(), {uint8_t(250 - y / 2), uint8_t(120 + x / 3), uint8_t(40 + (x ^ y) % 60), a});
        }
    return TemplateWriter::png(rgba, 240, 240);
}

inline std::vector<uint8_t> propPng() {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            double dx = (x - 30) / 30.0, dy = (y - 20) / 20.0;
            uint8_t a = dx * dx + dy * dy < 1 ? 230 : 0;
            rgba.insert(rgba.end(), {255, uint8_t(200 - y * 3), 30, a});
        }
    return TemplateWriter::png(rgba, 60, 40);
}

// Slots: 1-12 frames, 13 head, 14 artwork, 15 prop, 16 work, 17 head mask.
inline std::vector<uint8_t> stickerTemplate() {
    TemplateWriter t(2, 17, 12, 8, 0);
    t.embed(14, artworkPng()).embed(15, propPng());
    for (int i = 1; i <= 12; ++i) {
        t.face(16, (i - 1) % 6)
            .mask(16, 16, 17)
            .scale(13, 16, 0, 170)
            .rotate(13, static_cast<float>(std::sin(i * 0.52) * 12.0))
            .composite(i, 13, 14, 120, 40)
            .composite(i, 15, i, 10 + i * 12, 180);
    }
    return t.data();
}

} // namespace bench
