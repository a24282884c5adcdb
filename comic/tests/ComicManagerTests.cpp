/*
 * Checks how ComicManager builds packets, portraits, hair, features and textures from
 * ComicPacket.plist, which the ComicTest fixture writes into a test bundle. A table drives a range
 * of list shapes, and further tests check portrait contents and path rules, the random hair draw
 * through a source the test injects, and the independence of portraits that share artwork.
 * ComicAsset's dictionary parsing and defaults are checked on their own. The last group loads the
 * real test bundle and checks the sizes of its artwork, the framing of its feature icons and its
 * screen pictures at both scales.
 */
#include "comic/ComicFaceAsset.h"

#include "ComicTestSupport.h"

#include "comic/ComicAsset.h"

#include <algorithm>
#include <functional>

namespace {

class ComicManagerTests : public ComicTest { };

// One loading case: a list builder and the expected numbers of packets, hair images and feature
// images. Each image array is checked to match its thumbnail array in length.
struct LoadCase {
    const char* name;
    // Takes the fixture so a case could use it; the shown cases use only the static comicList.
    std::function<Value(ComicManagerTests&)> list;
    size_t packets;
    size_t hair;
    size_t features;
};

} // namespace

TEST_F(ComicManagerTests, LoadingTable) {
    writeArt();
    const std::vector<LoadCase> cases {
        {"two packets",
            [](ComicManagerTests&) {
                // Two packets, the first with one portrait and the second empty. The fixture's
                // defaults give 3 hair and 2 feature entries, as the expected counts show.
                return ComicTest::comicList({{"art0.png"}, {}});
            },
            2, 3, 2},
        {"no hair: nothing to dress a face with",
            [](ComicManagerTests&) { return ComicTest::comicList({{"art0.png"}}, 0, 2); }, 0, 0, 2},
        {"no features", [](ComicManagerTests&) { return ComicTest::comicList({{"art0.png"}}, 3, 0); }, 0, 3,
            0},
        {"hair whose icon is missing is left out",
            [](ComicManagerTests&) {
                Value list = ComicTest::comicList({{"art0.png"}});
                // Pointing the second hair's thumbnail at a missing image drops that hair from
                // both arrays, so 3 becomes 2, and the packet stays.
                list["Hair"].mutableArray()[1]["Thumbnail"] = "nothing";
                return list;
            },
            1, 2, 2},
        {"a list that is not a dictionary", [](ComicManagerTests&) { return Value::array(); }, 0, 0, 0},
        {"entries of the wrong type",
            [](ComicManagerTests&) {
                // A string texture, a packet that is a string and a portrait that is a number are
                // each skipped. What remains is one packet with one portrait, and the hair and
                // features are untouched.
                Value list = ComicTest::comicList({{"art0.png"}});
                list["Texture"] = "paper";
                list["PortraitPacket"].mutableArray().push_back(Value("not a packet"));
                list["PortraitPacket"].mutableArray()[0]["Portraits"].mutableArray().push_back(Value(7));
                return list;
            },
            1, 3, 2},
    };
    for (const auto& c : cases) {
        writeList(c.list(*this));
        auto manager = ComicManager::create();
        EXPECT_EQ(manager->comicPortraitPacketArray().size(), c.packets) << c.name;
        EXPECT_EQ(manager->hairImageArray().size(), c.hair) << c.name;
        EXPECT_EQ(manager->hairThumbnailArray().size(), c.hair) << c.name;
        EXPECT_EQ(manager->featureImageArray().size(), c.features) << c.name;
        EXPECT_EQ(manager->featureThumbnailArray().size(), c.features) << c.name;
        EXPECT_EQ(manager->hairSelectedIndex(), 0) << c.name;
        EXPECT_EQ(manager->featureSelectedIndex(), 0) << c.name;
        EXPECT_EQ(manager->selectedHairImage() != nullptr, c.hair > 0) << c.name;
        EXPECT_EQ(manager->selectedFeatureImage() != nullptr, c.features > 0) << c.name;
        // The single portrait count is checked only when the case expects a packet.
        if (c.packets) {
            EXPECT_EQ(manager->packetAtIndex(0)->comicPortraitArray().size(), 1u) << c.name;
        }
    }
    // With no list file at all, the manager has no packets.
    std::filesystem::remove(bundle() / "ComicPacket.plist");
    EXPECT_TRUE(ComicManager::create()->comicPortraitPacketArray().empty());
}

TEST_F(ComicManagerTests, PacketsAndPortraitsFollowTheList) {
    writeArt();
    // Four portraits: two real files, one absent file and one name that leaves the bundle. The
    // second packet is empty.
    Value list = comicList({{"art0.png", "art1.png", "missing.png", "../art0.png"}, {}});
    // Gives the second portrait a face box whose rotation is written as text; it loads as 12.5
    // degrees.
    list["PortraitPacket"].mutableArray()[0]["Portraits"].mutableArray()[1]["Face"]
        = asset("{100.5, 200}", "{30, 40}", Value("12.5"));
    writeList(list);
    auto manager = ComicManager::create();
    ASSERT_EQ(manager->comicPortraitPacketArray().size(), 2u);
    auto first = manager->packetAtIndex(0);
    EXPECT_EQ(first->comicPortraitName(), "packet 0");
    EXPECT_EQ(first->comicPacketImageName(), "icon0");
    ASSERT_EQ(first->comicPortraitArray().size(), 4u);
    EXPECT_TRUE(manager->packetAtIndex(1)->comicPortraitArray().empty());
    // The fixture's list supplies two textures, and every portrait takes the first.
    EXPECT_EQ(manager->textureImageArray().size(), 2u);

    EXPECT_EQ(*manager->portraitAt(0, 0)->portraitImagePath(), (bundle() / "art0.png").string());
    EXPECT_FALSE(manager->portraitAt(0, 2)->portraitImagePath()); // no such file
    EXPECT_FALSE(manager->portraitAt(0, 3)->portraitImagePath()); // not a name inside the bundle
    for (const auto& portrait : first->comicPortraitArray()) {
        EXPECT_EQ(portrait->textureImage(), manager->textureImageArray().front());
        EXPECT_EQ(portrait->comicSize().width, 640);
        EXPECT_EQ(portrait->comicSize().height, 853);
        EXPECT_FALSE(portrait->isSaved());
        EXPECT_FALSE(portrait->key());
    }
    const ComicFaceAsset& face = manager->portraitAt(0, 1)->comicFaceAsset();
    EXPECT_EQ(face.center().x, 100.5);
    EXPECT_EQ(face.size().height, 40);
    EXPECT_EQ(face.rotate(), 12.5);
    // Adjustments missing from the list take their defaults: scale 1 and no flip.
    EXPECT_EQ(face.offsetScale(), 1);
    EXPECT_FALSE(face.flip());
    // An index past the end on either level, or a negative one, gives no portrait.
    EXPECT_FALSE(manager->portraitAt(0, 4));
    EXPECT_FALSE(manager->portraitAt(2, 0));
    EXPECT_FALSE(manager->portraitAt(-1, 0));
}

TEST_F(ComicManagerTests, EachLoadDrawsTheHairAtRandomAndStartsWithTheFirstFeature) {
    writeArt();
    writeList(comicList({{"art0.png"}}));
    uint32_t next = 0;
    // The source yields 0, 1000001, 2000002 and so on. With 3 hair images the index is value mod
    // 3, and 1000001 leaves 2 over a multiple of 3, so the draws run 0, 2, 1 and repeat.
    ComicManager::setRandomSourceForTesting([&next] { return next++ * 1000001u; });
    std::vector<int> drawn;
    for (int i = 0; i < 6; ++i) {
        auto manager = ComicManager::create();
        drawn.push_back(manager->hairSelectedIndex());
        EXPECT_EQ(manager->featureSelectedIndex(), 0);
    }
    EXPECT_EQ(drawn, (std::vector<int> {0, 2, 1, 0, 2, 1})); // k * 1000001 mod 3

    auto manager = ComicManager::create();
    // Out-of-range setters keep the index valid: hair 3 of 3 stays below 3, and feature -1 becomes
    // 0.
    manager->setHairSelectedIndex(3);
    manager->setFeatureSelectedIndex(-1);
    EXPECT_LT(manager->hairSelectedIndex(), 3);
    EXPECT_EQ(manager->featureSelectedIndex(), 0);
    manager->setFeatureSelectedIndex(1);
    EXPECT_EQ(manager->selectedFeatureImage(), manager->featureImageArray()[1]);
}

TEST_F(ComicManagerTests, TheSameArtworkInTwoPacketsGivesTwoIndependentPortraits) {
    writeArt();
    // The same artwork name in two packets.
    writeList(comicList({{"art3.png"}, {"art3.png"}}));
    auto manager = ComicManager::create();
    auto a = manager->portraitAt(0, 0);
    auto b = manager->portraitAt(1, 0);
    ASSERT_TRUE(a && b);
    // Each packet gets its own portrait object, sharing only the artwork path, so face changes on
    // one do not reach the other.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->portraitImagePath(), b->portraitImagePath());
    a->comicFaceAsset().setOffsetScale(1.2);
    a->comicFaceAsset().setFlip(true);
    EXPECT_EQ(b->comicFaceAsset().offsetScale(), 1);
    EXPECT_FALSE(b->comicFaceAsset().flip());
}

TEST(ComicAssetTests, DictionaryEntriesAndTheirDefaults) {
    struct Case {
        const char* name;
        Value rotate;
        double degrees;
    };
    // Rotate is read from a number, numeric text or an integer. When it is missing or not a
    // number, it is 0.
    const Case cases[] {
        {"number", Value(-7.5), -7.5},
        {"numeric text", Value("-7.5"), -7.5},
        {"integer", Value(30), 30},
        {"missing", Value(), 0},
        {"not a number", Value("turn"), 0},
    };
    for (const auto& c : cases) {
        Value dict = Value::dict();
        // Centre is read from the "{x, y}" text form, negative values included.
        dict["Center"] = "{1.5, -2}";
        if (!c.rotate.isNull()) dict["Rotate"] = c.rotate;
        ComicAsset asset(dict);
        EXPECT_EQ(asset.rotate(), c.degrees) << c.name;
        EXPECT_EQ(asset.center().x, 1.5) << c.name;
        EXPECT_EQ(asset.center().y, -2) << c.name;
        EXPECT_EQ(asset.size().width, 0) << c.name; // no "Size"
    }
    // An empty dictionary gives the neutral face adjustments: scale 1, no rotation, no offset, no
    // flip.
    ComicFaceAsset face(Value::dict());
    EXPECT_EQ(face.offsetScale(), 1);
    EXPECT_EQ(face.offsetRotate(), 0);
    EXPECT_EQ(face.offsetCenter().x, 0);
    EXPECT_FALSE(face.flip());
}

// Loads the real test bundle and requires at least two packets of at least four portraits.
// Portrait artwork must be 640 x 853, hair and feature images 400 wide, their icons 56 wide and
// packet icons 44 wide.
TEST(ComicBundleTests, TheBuiltListNamesArtworkForEveryEntry) {
    NSBundle::setMainBundlePath(testBundleDir());
    auto manager = ComicManager::create();
    ASSERT_GE(manager->comicPortraitPacketArray().size(), 2u);
    EXPECT_GE(manager->hairImageArray().size(), 6u);
    EXPECT_GE(manager->featureImageArray().size(), 12u);
    ASSERT_FALSE(manager->textureImageArray().empty());
    EXPECT_EQ(manager->textureImageArray().front()->size().width, 640);
    EXPECT_EQ(manager->textureImageArray().front()->size().height, 853);
    for (const auto* images : {&manager->hairImageArray(), &manager->featureImageArray()})
        for (const auto& image : *images)
            EXPECT_EQ(image->size().width, 400);
    for (const auto* icons : {&manager->hairThumbnailArray(), &manager->featureThumbnailArray()})
        for (const auto& icon : *icons)
            EXPECT_EQ(icon->size().width, 56);
    const CGRect canvas = CGRectMake(0, 0, 640, 853);
    for (const auto& packet : manager->comicPortraitPacketArray()) {
        EXPECT_FALSE(packet->comicPortraitName().empty());
        auto icon = UIImage::imageNamed(packet->comicPacketImageName());
        ASSERT_TRUE(icon) << packet->comicPacketImageName();
        EXPECT_EQ(icon->size().width, 44);
        EXPECT_GE(packet->comicPortraitArray().size(), 4u);
        for (const auto& portrait : packet->comicPortraitArray()) {
            ASSERT_TRUE(portrait->portraitImagePath());
            auto artwork = UIImage::imageWithContentsOfFile(*portrait->portraitImagePath());
            ASSERT_TRUE(artwork) << *portrait->portraitImagePath();
            EXPECT_EQ(artwork->size().width, 640);
            EXPECT_EQ(artwork->size().height, 853);
            // The hair and face boxes of each portrait must have a width and centres on the
            // canvas.
            for (const ComicAsset* box : {static_cast<const ComicAsset*>(&portrait->comicHairAsset()),
                     static_cast<const ComicAsset*>(&portrait->comicFaceAsset())}) {
                EXPECT_GT(box->size().width, 0);
                EXPECT_TRUE(CGRectContainsPoint(canvas, box->center())) << *portrait->portraitImagePath();
            }
        }
    }
    // Clears the main bundle path so later tests do not read the real bundle by accident.
    NSBundle::setMainBundlePath({});
}

TEST(ComicBundleTests, FeatureIconsShowTheirPartLargeAndCentred) {
    NSBundle::setMainBundlePath(testBundleDir());
    auto manager = ComicManager::create();
    ASSERT_FALSE(manager->featureThumbnailArray().empty());
    int index = 0;
    for (const auto& icon : manager->featureThumbnailArray()) {
        const auto& pixels = *icon->cgImage();
        // The bounds start inverted, so an icon with no pixel above alpha 16 leaves right below
        // left and fails the next check.
        int left = pixels.width(), right = -1, top = pixels.height(), bottom = -1;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                if (alphaOf(pixels.pixelAt(x, y)) > 16) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, left) << index;
        // The drawn part fills most of the icon one way, and sits in its middle both ways.
        const int longest = std::max(right - left + 1, bottom - top + 1);
        // For a bitmap 56 pixels wide, the drawn part must span at least 42 pixels one way. Each
        // pair of opposite margins may differ by at most 5 pixels, using integer division.
        EXPECT_GE(longest, pixels.width() * 3 / 4) << index;
        // The left margin is left itself, and the right margin is the distance from right to the
        // last column.
        EXPECT_NEAR(left, pixels.width() - 1 - right, pixels.width() / 10) << index;
        EXPECT_NEAR(top, pixels.height() - 1 - bottom, pixels.height() / 10) << index;
        ++index;
    }
    NSBundle::setMainBundlePath({});
}

TEST(ComicBundleTests, ScreenPicturesAreThereAtOneAndTwoTimesTheirPointSize) {
    struct Picture {
        const char* name;
        double width;
        double height;
    };
    const Picture pictures[] {
        {"btn_comic_back", 44, 44},
        {"btn_comic_home", 44, 44},
        {"img_comic_arrow", 16, 8},
        {"img_comic_tab_selected", 52, 52},
        {"img_comic_item_selected", 64, 64},
        {"img_comic_tip_new", 30, 16},
    };
    for (const auto& picture : pictures) {
        // Each screen picture must exist both as the plain file and as the @2x file, and both must
        // report the listed size.
        for (const char* suffix : {".png", "@2x.png"}) {
            const auto path = testBundleDir() / (std::string(picture.name) + suffix);
            auto image = UIImage::imageWithContentsOfFile(path);
            ASSERT_TRUE(image) << path;
            EXPECT_EQ(image->size().width, picture.width) << path;
            EXPECT_EQ(image->size().height, picture.height) << path;
        }
    }
}
