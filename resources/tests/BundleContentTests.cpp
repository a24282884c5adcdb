/*
 * Reads the shipped bundle and test archives from disk and checks their content: plist values,
 * icon and mask PNGs, zip members, and sticker templates walked op by op. Files are read whole
 * into byte vectors, plists are parsed by libplist into owning handles, PNGs are decoded to RGBA,
 * and zips are unpacked whole by minizip. Every packet or archive test passes each sticker file it
 * finds through expectLivelySticker.
 */
#include <gtest/gtest.h>

#include <plist/plist.h>
#include <png.h>
#include <unzip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kBundle = ZEPA_BUNDLE_DIR;
const fs::path kFixtures = ZEPA_CONTENT_FIXTURES_DIR;

// A missing or unreadable file gives an empty vector rather than an error, and callers see that as
// a failed parse or walk.
std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Plist = std::unique_ptr<void, void (*)(plist_t)>;

// Empty bytes are never handed to the parser, so the root stays null and the handle is empty,
// which each caller's ASSERT_TRUE reports; unique_ptr only calls plist_free on a non-null root.
Plist parsePlist(const std::vector<uint8_t>& bytes) {
    plist_t root = nullptr;
    if (!bytes.empty())
        plist_from_memory(
            reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &root);
    return Plist(root, plist_free);
}

// Missing keys and non-string nodes both come back as the empty string, so callers test for
// emptiness or for the named file existing.
std::string stringOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
    char* value = nullptr;
    plist_get_string_val(node, &value);
    std::string text = value ? value : "";
    free(value);
    return text;
}

std::string stringAt(plist_t dict, const char* key) {
    return stringOf(plist_dict_get_item(dict, key));
}

struct TemplateSummary {
    int version {0};
    int slotCount {0};
    int resultCount {0};
    int delay {0};
    int opCount {0};
    int pictures {0};
};

/// Walks a whole template; nullopt when the ops do not end exactly at the end of the file.
std::optional<TemplateSummary> walkTemplate(const std::vector<uint8_t>& bytes) {
    size_t at = 0;
    // Reads one little-endian 32-bit value and advances, returning false once fewer than four
    // bytes remain: bytes 0x10 0x00 0x00 0x00 give 16, and four 0xFF bytes give -1 after the cast.
    auto next = [&](int32_t& value) {
        if (at + 4 > bytes.size()) return false;
        value = static_cast<int32_t>(uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8
            | uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24);
        at += 4;
        return true;
    };
    TemplateSummary summary;
    int32_t v = 0;
    // Each "(field = v, false)" stores the value just read and yields false, so the || chain goes
    // on to the next read and returns nullopt only when a read runs out of bytes.
    if (!next(v) || (summary.version = v, false) || !next(v) || (summary.slotCount = v, false) || !next(v)
        || (summary.resultCount = v, false) || !next(v) || (summary.delay = v, false))
        return std::nullopt;
    // From version 2 on, one extra byte follows the four header values and is skipped unread.
    if (summary.version > 1) ++at;
    if (!next(v)) return std::nullopt;
    summary.opCount = v;
    // Count of 4-byte arguments after each op code; codes 8 to 13 take one, and any other code
    // makes at() throw std::out_of_range, which gtest reports as a failure.
    static const std::map<int, int> kArguments {{0, 2}, {1, 1}, {3, 3}, {4, 5}, {5, 4}, {6, 2}, {7, 0}};
    for (int op = 0; op < summary.opCount; ++op) {
        int32_t code = 0;
        if (!next(code)) return std::nullopt;
        // Code 2 carries a destination value, a byte length and that many bytes, which must begin
        // with the PNG signature; a length under 8 or past the end of the file ends the walk.
        if (code == 2) {
            int32_t dst = 0, length = 0;
            if (!next(dst) || !next(length) || length < 8 || at + size_t(length) > bytes.size())
                return std::nullopt;
            if (std::memcmp(bytes.data() + at, "\x89PNG", 4) != 0) return std::nullopt;
            at += size_t(length);
            ++summary.pictures;
            continue;
        }
        int count = code >= 8 && code <= 13 ? 1 : kArguments.at(code);
        for (int i = 0; i < count; ++i) {
            if (!next(v)) return std::nullopt;
        }
    }
    if (at != bytes.size()) return std::nullopt;
    return summary;
}

struct Png {
    int width {0};
    int height {0};
    std::vector<uint8_t> rgba;
    // Four bytes per pixel in row order, red first: on a 240-wide mask, red(1, 2) reads byte (2 *
    // 240 + 1) * 4 = 1924.
    uint8_t red(int x, int y) const { return rgba[(size_t(y) * width + x) * 4]; }
};

std::optional<Png> readPng(const fs::path& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Png png {static_cast<int>(image.width), static_cast<int>(image.height), {}};
    png.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr)) return std::nullopt;
    return png;
}

/// Every member of a zip archive, by name.
std::map<std::string, std::vector<uint8_t>> readZip(const fs::path& path) {
    std::map<std::string, std::vector<uint8_t>> members;
    unzFile zip = unzOpen64(path.c_str());
    if (!zip) return members;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        char name[512];
        // An info or open error ends the scan, keeping only the members already read.
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        if (unzOpenCurrentFile(zip) != UNZ_OK) break;
        std::vector<uint8_t> data(info.uncompressed_size);
        int read
            = data.empty() ? 0 : unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size()));
        unzCloseCurrentFile(zip);
        // A member is kept only when the bytes read match its recorded uncompressed size; an empty
        // member is kept without a read.
        if (read == static_cast<int>(data.size())) members[name] = std::move(data);
    }
    unzClose(zip);
    return members;
}

// Holds a template to the ranges checked for every sticker: a whole walk, version 2, 6 to 16
// results and fewer results than slots, a delay of 5 to 15, and at least one embedded PNG.
void expectLivelySticker(const std::vector<uint8_t>& bytes, const std::string& name) {
    auto summary = walkTemplate(bytes);
    ASSERT_TRUE(summary) << name << " is not a whole template";
    EXPECT_EQ(summary->version, 2) << name;
    EXPECT_GE(summary->resultCount, 6) << name;
    EXPECT_LE(summary->resultCount, 16) << name;
    EXPECT_LT(summary->resultCount, summary->slotCount) << name;
    EXPECT_GE(summary->delay, 5) << name;
    EXPECT_LE(summary->delay, 15) << name;
    EXPECT_GE(summary->pictures, 1) << name;
}

} // namespace

TEST(BundleContentTests, InfoCarriesTheVersionTheAppComparesAgainst) {
    auto info = parsePlist(readFile(kBundle / "Info.plist"));
    ASSERT_TRUE(info);
    EXPECT_EQ(stringAt(info.get(), "CFBundleVersion"), "1.2.0");
    EXPECT_EQ(stringAt(info.get(), "CFBundleName"), "ZEPA");
    auto channel = parsePlist(readFile(kBundle / "Channel.plist"));
    ASSERT_TRUE(channel);
    EXPECT_EQ(stringAt(channel.get(), "ChannelID"), "8888");
}

TEST(BundleContentTests, BuiltInPacketsNameExistingIconsAndLivelyTemplates) {
    auto packets = parsePlist(readFile(kBundle / "StickerPacket.plist"));
    ASSERT_TRUE(packets);
    ASSERT_EQ(plist_get_node_type(packets.get()), PLIST_ARRAY);
    auto unlocks = parsePlist(readFile(kBundle / "StickerPacketUnlock.plist"));
    ASSERT_TRUE(unlocks);
    std::set<std::string> ids, lockTypes;
    uint32_t count = plist_array_get_size(packets.get());
    ASSERT_GE(count, 2u);
    for (uint32_t p = 0; p < count; ++p) {
        plist_t packet = plist_array_get_item(packets.get(), p);
        std::string id = stringAt(packet, "ID");
        EXPECT_TRUE(ids.insert(id).second) << "packet id " << id << " twice";
        EXPECT_FALSE(stringAt(packet, "Name").empty());
        for (const char* key : {"ImageA", "ImageB"}) {
            fs::path icon = kBundle / stringAt(packet, key);
            EXPECT_TRUE(fs::is_regular_file(icon)) << icon;
            fs::path retina = icon.parent_path() / (icon.stem().string() + "@2x.png");
            EXPECT_TRUE(fs::is_regular_file(retina)) << retina;
        }
        plist_t stickers = plist_dict_get_item(packet, "Stickers");
        ASSERT_TRUE(stickers);
        uint32_t stickerCount = plist_array_get_size(stickers);
        EXPECT_GE(stickerCount, 8u) << "packet " << id;
        int locked = 0;
        for (uint32_t s = 0; s < stickerCount; ++s) {
            plist_t sticker = plist_array_get_item(stickers, s);
            std::string file = stringAt(sticker, "File");
            expectLivelySticker(readFile(kBundle / file), file);
            // A sticker without an UnlockID is free; each locked one needs an entry in
            // StickerPacketUnlock.plist whose tip image is in the bundle.
            std::string unlockId = stringAt(sticker, "UnlockID");
            if (unlockId.empty()) continue;
            ++locked;
            plist_t entry = plist_dict_get_item(unlocks.get(), unlockId.c_str());
            ASSERT_TRUE(entry) << unlockId << " is missing from StickerPacketUnlock.plist";
            lockTypes.insert(stringAt(entry, "Type"));
            EXPECT_TRUE(fs::is_regular_file(kBundle / stringAt(entry, "TipImage"))) << unlockId;
        }
        // Exactly one locked sticker per packet, while the unlock types gathered across all
        // packets must together equal the set below.
        EXPECT_EQ(locked, 1) << "packet " << id;
    }
    // The two shares the unlock popup can carry out.
    EXPECT_EQ(lockTypes, (std::set<std::string> {"timeline", "weibo"}));
}

TEST(BundleContentTests, HeadMasksHaveTheirImagesAndSoftEngineMasks) {
    auto list = parsePlist(readFile(kBundle / "HeadMask.plist"));
    ASSERT_TRUE(list);
    uint32_t count = plist_array_get_size(list.get());
    ASSERT_GE(count, 3u);
    for (uint32_t i = 0; i < count; ++i) {
        plist_t entry = plist_array_get_item(list.get(), i);
        for (const char* key : {"HeadMask", "HeadMask_UI", "HeadMask_Thumbnail", "HeadMask_HistoryHead"}) {
            std::string name = stringAt(entry, key);
            EXPECT_TRUE(fs::is_regular_file(kBundle / name)) << key << " " << name;
        }
        // Mask files are named by position from 1, so entry 0 is checked against
        // img_headMask_01.png.
        fs::path maskPath = kBundle / ("img_headMask_0" + std::to_string(i + 1) + ".png");
        auto mask = readPng(maskPath);
        ASSERT_TRUE(mask) << maskPath;
        EXPECT_EQ(mask->width, 240);
        EXPECT_EQ(mask->height, 320);
        // Light (transparent) outside, dark inside, and a ramp between the two across the edge.
        EXPECT_EQ(mask->red(0, 0), 255);
        EXPECT_EQ(mask->red(239, 319), 255);
        EXPECT_EQ(mask->red(120, 170), 0);
        int ramp = 0;
        // Counts partly grey pixels on row 170 from the left edge to the centre; the ramp must
        // span 3 to 8 of them, so a hard edge gives too few and a wide blur too many.
        for (int x = 0; x < 120; ++x) {
            uint8_t red = mask->red(x, 170);
            ramp += red > 0 && red < 255;
        }
        EXPECT_GE(ramp, 3) << maskPath;
        EXPECT_LE(ramp, 8) << maskPath;
    }
}

TEST(BundleContentTests, ShopPacketArchiveHoldsItsManifestAndEveryFileItNames) {
    auto members = readZip(kFixtures / "packet_201.zip");
    // A shop archive's manifest is a single dictionary rather than the bundle's array, and every
    // file it names must be a member of the same zip.
    ASSERT_TRUE(members.contains("StickerPacket.plist"));
    auto manifest = parsePlist(members["StickerPacket.plist"]);
    ASSERT_TRUE(manifest);
    ASSERT_EQ(plist_get_node_type(manifest.get()), PLIST_DICT);
    EXPECT_FALSE(stringAt(manifest.get(), "Name").empty());
    EXPECT_TRUE(members.contains(stringAt(manifest.get(), "ImageA")));
    EXPECT_TRUE(members.contains(stringAt(manifest.get(), "ImageB")));
    plist_t stickers = plist_dict_get_item(manifest.get(), "Stickers");
    ASSERT_TRUE(stickers);
    ASSERT_GE(plist_array_get_size(stickers), 4u);
    for (uint32_t s = 0; s < plist_array_get_size(stickers); ++s) {
        std::string file = stringAt(plist_array_get_item(stickers, s), "File");
        ASSERT_TRUE(members.contains(file)) << file;
        expectLivelySticker(members[file], file);
    }
}

TEST(BundleContentTests, ActivityArchiveIsLaidOutAsThePackReaderExpects) {
    auto members = readZip(kFixtures / "activity_301.zip");
    int templates = 0;
    for (const auto& [name, data] : members) {
        // Only .efc members under activity/material/ count as templates; at least four must be
        // there, and each must pass the sticker checks.
        if (name.starts_with("activity/material/") && name.ends_with(".efc")) {
            ++templates;
            expectLivelySticker(data, name);
        }
    }
    EXPECT_GE(templates, 4);
    ASSERT_TRUE(members.contains("activity/bg_activity.jpg"));
    const auto& jpeg = members["activity/bg_activity.jpg"];
    ASSERT_GE(jpeg.size(), 3u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    ASSERT_TRUE(members.contains("activity/share.config"));
    std::string config(members["activity/share.config"].begin(), members["activity/share.config"].end());
    // Keys are searched as quoted text rather than parsed, so each must appear with its quotes
    // somewhere in the config.
    for (const char* key :
        {"\"shareText\"", "\"qzone\"", "\"timeLineText\"", "\"sina\"", "\"sinaUserId\"", "\"sinaFocusText\""})
        EXPECT_NE(config.find(key), std::string::npos) << key;
}
