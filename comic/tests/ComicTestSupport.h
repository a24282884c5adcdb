/*
 * Fixture and helpers that fill a test bundle. writePng encodes solid-colour images into bundle(),
 * and writeArt writes the image set. comicList builds a property-list dictionary whose names point
 * at those files, and writeList saves it. The fixture wraps SandboxTest's SetUp and TearDown,
 * pinning ComicManager's random source for the length of each test.
 */
#pragma once

// A fresh sandbox and bundle for each comic test, with a small comic packet list written into
// the bundle: solid images for textures, hair, features and icons, and portrait artwork files.

#include "comic/ComicManager.h"
#include "kit/coregraphics/CGImage.h"
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/PropertyList.h"
#include "kit/uikit/UIImage.h"
#include "tests/support/SandboxTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// Every pixel holds argb; the size_t casts keep width * height from being computed in int.
inline std::shared_ptr<UIImage> solidImage(int width, int height, uint32_t argb = 0xff3366cc) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), argb);
    return UIImage::imageWithCGImage(CGImage::createWithPixels(std::move(pixels), width, height));
}

class ComicTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        // A random source that always returns 0 makes ComicManager's choices repeat between runs.
        // It is set after the sandbox exists and cleared before the sandbox is torn down.
        ComicManager::setRandomSourceForTesting([] { return 0u; });
    }
    void TearDown() override {
        ComicManager::setRandomSourceForTesting({});
        SandboxTest::TearDown();
    }

    void writePng(const std::string& name, int width, int height, uint32_t argb) {
        auto png = UIImagePNGRepresentation(*solidImage(width, height, argb));
        // The name is used as given, so callers include ".png"; an existing file of that name is
        // overwritten.
        std::ofstream(bundle() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }

    static Value asset(const std::string& center, const std::string& size, Value rotate) {
        Value dict = Value::dict();
        dict["Center"] = center;
        dict["Size"] = size;
        dict["Rotate"] = std::move(rotate);
        return dict;
    }
    static Value portrait(const std::string& file) {
        Value dict = Value::dict();
        dict["Portrait"] = file;
        // Hair and face share the centre {320, 300}, 320 being half the 640-wide artwork that
        // writeArt writes; the hair box is larger than the face box.
        dict["Hair"] = asset("{320, 300}", "{400, 400}", Value(0));
        dict["Face"] = asset("{320, 300}", "{300, 300}", Value(0));
        return dict;
    }
    // Names carry no extension: pairs("hair", 2) gives hair0 with hair0_thumb and hair1 with
    // hair1_thumb, matching the files writeArt writes with ".png".
    static Value pairs(const std::string& prefix, int count) {
        Value list = Value::array();
        for (int i = 0; i < count; ++i) {
            Value entry = Value::dict();
            entry["Image"] = prefix + std::to_string(i);
            entry["Thumbnail"] = prefix + std::to_string(i) + "_thumb";
            list.append(std::move(entry));
        }
        return list;
    }
    /// Images for `hair` hair styles and `features` features, two textures and artwork files
    /// "art0.png" ... "art9.png" (canvas-sized, each its own colour).
    void writeArt(int hair = 3, int features = 2) {
        for (int i = 0; i < hair; ++i) {
            writePng("hair" + std::to_string(i) + ".png", 40, 40, 0xff202020);
            writePng("hair" + std::to_string(i) + "_thumb.png", 8, 8, 0xff202020);
        }
        for (int i = 0; i < features; ++i) {
            writePng("feature" + std::to_string(i) + ".png", 40, 40, 0xffff0000);
            writePng("feature" + std::to_string(i) + "_thumb.png", 8, 8, 0xffff0000);
        }
        writePng("paper.png", 64, 85, 0xfff6f4f0);
        writePng("dots.png", 64, 85, 0xffeeeeee);
        // The colour 0x101010 * (i + 1) runs from 0xff101010 for art0 to 0xffa0a0a0 for art9, so
        // no two files share a colour and none is plain black.
        for (int i = 0; i < 10; ++i)
            writePng(
                "art" + std::to_string(i) + ".png", 640, 853, 0xff000000u | uint32_t(0x101010 * (i + 1)));
    }
    /// A list with the given packets (each a list of artwork file names).
    static Value comicList(
        const std::vector<std::vector<std::string>>& packets, int hair = 3, int features = 2) {
        Value list = Value::dict();
        Value textures = Value::array();
        textures.append("paper");
        textures.append("dots");
        list["Texture"] = std::move(textures);
        // The hair and feature counts must equal those passed to writeArt for every listed image
        // file to exist.
        list["Hair"] = pairs("hair", hair);
        list["Feature"] = pairs("feature", features);
        Value packetList = Value::array();
        for (size_t p = 0; p < packets.size(); ++p) {
            Value packet = Value::dict();
            packet["Name"] = "packet " + std::to_string(p);
            packet["Image"] = "icon" + std::to_string(p);
            Value portraits = Value::array();
            for (const auto& file : packets[p])
                portraits.append(portrait(file));
            packet["Portraits"] = std::move(portraits);
            packetList.append(std::move(packet));
        }
        list["PortraitPacket"] = std::move(packetList);
        return list;
    }
    void writeList(const Value& list) {
        // The list is saved as ComicPacket.plist in the bundle; a failed write stops only this
        // helper, because ASSERT returns from it.
        ASSERT_TRUE(PropertyList::writeFile(bundle() / "ComicPacket.plist", list));
    }
};
