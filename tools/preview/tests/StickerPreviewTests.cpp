/*
 * Tests StickerPreview on two paths: rendering every built-in sticker of the bundle for the test
 * portrait, and finding sticker templates either from a packet's plist or by scanning a folder.
 * The render test appends an unreadable template last, so the outcomes must tell a template that
 * could not be read apart from one that made no frames.
 */
#include "tools/preview/StickerPreview.h"

#include "engine/UIImage+ImageData.h"
#include "tests/support/TempDir.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

const fs::path kBundle = ZEPA_BUNDLE_DIR;

// Counts frames by decoding the whole file with giflib; it answers -1 when the file cannot be
// opened or slurped, so a broken GIF never matches a recorded frame count.
int decodedGifFrames(const fs::path& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return -1;
    int frames = DGifSlurp(gif) == GIF_OK ? gif->ImageCount : -1;
    DGifCloseFile(gif, &error);
    return frames;
}

} // namespace

TEST(StickerPreviewTests, EveryBuiltInStickerRendersForThePortraitWithTheFaceUnderTheMask) {
    fs::path portrait = fs::path(ZEPA_TEST_DATA_DIR) / "photos" / "astronaut.png";
    if (!fs::exists(portrait)) GTEST_SKIP() << "scripts/setup fetches the test portrait";
    auto image = UIImage::imageWithContentsOfFile(portrait);
    ASSERT_TRUE(image);
    auto photo = PreviewPhoto::make(*image);
    ASSERT_TRUE(photo) << photo.error().message;
    EXPECT_EQ(photo->photo->size().width, 240);
    EXPECT_EQ(photo->photo->size().height, 320);
    ASSERT_GT(photo->faceRect.size.width, 0);

    // The middle of the face lies in the dark (kept) part of every head mask.
    for (int type = 1; type <= 3; ++type) {
        auto mask
            = UIImage::imageWithContentsOfFile(kBundle / ("img_headMask_0" + std::to_string(type) + ".png"));
        ASSERT_TRUE(mask);
        std::vector<uint8_t> argb = UIImageImageData::ARGBData(*mask);
        int x = int(photo->faceRect.origin.x + photo->faceRect.size.width / 2);
        int y = int(photo->faceRect.origin.y + photo->faceRect.size.height / 2);
        // The mask is indexed with 240-pixel rows, the photo width asserted above, so the face
        // centre and the mask pixel share coordinates; a green value below 64 is the dark part.
        EXPECT_LT(argb[(size_t(y) * 240 + x) * 4 + 1], 64) << "mask " << type;
    }

    auto stickers = StickerPreview::stickersIn(kBundle / "StickerPacket.plist");
    ASSERT_TRUE(stickers) << stickers.error().message;
    ASSERT_GE(stickers->size(), 16u);
    TempDir out;
    TempDir sources;
    std::ofstream(sources / "broken.efc") << "not a template";
    // Appended last so that it can be checked and popped off before the loop over the real
    // stickers.
    stickers->push_back({"broken", sources / "broken.efc"});
    StickerPreview preview(std::move(*photo), kBundle / "img_headMask_01.png");
    auto outcomes = preview.render(*stickers, out.path());
    ASSERT_TRUE(outcomes) << outcomes.error().message;
    // Every sticker gets an outcome, in input order, even when one of them fails.
    ASSERT_EQ(outcomes->size(), stickers->size());
    EXPECT_FALSE(outcomes->back().templateRead); // told apart from a template that made no frames
    EXPECT_TRUE(outcomes->back().gif.empty());
    outcomes->pop_back();
    for (const auto& outcome : *outcomes) {
        std::string name = outcome.sticker.templatePath.filename().string();
        EXPECT_TRUE(outcome.templateRead) << name;
        EXPECT_GE(outcome.frames, 6) << name;
        ASSERT_FALSE(outcome.gif.empty()) << name;
        // The frame count an outcome reports must be the number of frames its written GIF actually
        // decodes to.
        EXPECT_EQ(decodedGifFrames(outcome.gif), outcome.frames) << name;
    }
    EXPECT_TRUE(fs::is_regular_file(out / "contact_sheet.png"));
}

TEST(StickerPreviewTests, FindsStickersOfAPacketFolderAndOfATemplateFolder) {
    TempDir dir;
    fs::create_directories(dir / "material");
    // notes.txt is a decoy: only template files may be returned.
    for (const char* name : {"b.efc", "a.EFC", "c.Efc", "notes.txt"})
        std::ofstream(dir / "material" / name) << "x";
    auto templates = StickerPreview::stickersIn(dir / "material");
    ASSERT_TRUE(templates);
    ASSERT_EQ(templates->size(), 2u);
    // The expected list holds a.EFC and b.efc, sorted by name, but not c.Efc: the extension is
    // matched in all-lower or all-upper case only.
    EXPECT_EQ(templates->at(0).templatePath.filename(), "a.EFC");
    EXPECT_EQ(templates->at(1).templatePath.filename(), "b.efc");

    // Once the plist exists, the same folder reads as a packet: each File is resolved against the
    // folder and the packet takes the plist's Name.
    std::ofstream(dir / "StickerPacket.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Name</key><string>P</string><key>Stickers</key>
<array><dict><key>File</key><string>one.efc</string></dict></array></dict></plist>)";
    auto packet = StickerPreview::stickersIn(dir.path());
    ASSERT_TRUE(packet) << packet.error().message;
    ASSERT_EQ(packet->size(), 1u);
    EXPECT_EQ(packet->front().templatePath, dir / "one.efc");
    EXPECT_EQ(packet->front().packet, "P");

    // A folder that does not exist yields an error, not an empty list.
    EXPECT_FALSE(StickerPreview::stickersIn(dir / "nothing"));
}
