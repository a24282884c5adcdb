#include "kit/foundation/PropertyList.h"

#include "kit/foundation/FileUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Value sample() {
    Value value;
    value["bool"] = true;
    value["int"] = -42;
    value["big"] = int64_t {1} << 40;
    value["real"] = 1.5;
    value["text"] = "贴纸 <&>";
    value["data"] = Value::Data {0, 1, 2, 255};
    value["date"] = Value::Date {1'700'000'000.0}; // XML dates keep whole seconds
    value["list"] = Value::Array {1, "two", Value::dict()};
    value["uid"]["CF$UID"] = 7;
    return value;
}

} // namespace

TEST(PropertyListTests, RoundTripsEveryTypeInBothFormats) {
    for (auto format : {PropertyList::Format::XML, PropertyList::Format::Binary}) {
        auto bytes = PropertyList::write(sample(), format);
        ASSERT_TRUE(bytes);
        auto back = PropertyList::read(*bytes);
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(*back, sample());
    }
}

TEST(PropertyListTests, ReadsHandWrittenXmlWithDatesInUtc) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CFBundleVersion</key><string>1.2.0</string>
<key>when</key><date>2001-01-01T00:00:00Z</date>
<key>n</key><integer>-3</integer>
</dict></plist>)";
    auto value = PropertyList::read(std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["CFBundleVersion"].asString(), "1.2.0");
    EXPECT_DOUBLE_EQ((*value)["when"].asDate().secondsSince1970, 978307200.0);
    EXPECT_EQ((*value)["n"].toInteger(), -3);
}

TEST(PropertyListTests, RefusesGarbageAndNulls) {
    for (std::string bad :
        {std::string("not a plist"), std::string("bplist00"), std::string("<plist><dict>")}) {
        auto read = PropertyList::read(std::span(reinterpret_cast<const uint8_t*>(bad.data()), bad.size()));
        EXPECT_FALSE(read) << bad;
    }
    EXPECT_FALSE(PropertyList::write(Value()));
    EXPECT_FALSE(PropertyList::write(Value(Value::Array {1, Value()})));
}

TEST(PropertyListTests, DatesKeepTheirSignAndRefuseWhatDoesNotFit) {
    constexpr double k2001 = 978307200.0;
    // Before 2001 the fraction counts backwards; the earliest whole second that fits still does.
    for (double since : {-1.25, -2147483648.5, 3.75}) {
        Value date(Value::Date {k2001 + since});
        auto bytes = PropertyList::write(date, PropertyList::Format::Binary);
        ASSERT_TRUE(bytes) << since;
        auto back = PropertyList::read(*bytes);
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->asDate().secondsSince1970, k2001 + since, 1e-6);
    }
    for (double since : {-2147483649.0, 2147483648.0, std::nan("")})
        EXPECT_FALSE(PropertyList::write(Value::Array {Value::Date {k2001 + since}})) << since;
}

TEST(PropertyListTests, TextsThatAreNotUtf8WriteAsReplacementCharacters) {
    // Read from a broken binary list, such texts used to write XML that did not read back.
    Value value;
    value["k\xFE"] = "a\xFF\xE4\xB8"
                     "b中";
    for (auto format : {PropertyList::Format::XML, PropertyList::Format::Binary}) {
        auto bytes = PropertyList::write(value, format);
        ASSERT_TRUE(bytes);
        auto back = PropertyList::read(*bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ((*back)["k\uFFFD"].asString(), "a\uFFFD\uFFFD\uFFFDb中");
    }
}

TEST(PropertyListTests, FileWriteReplacesAtomically) {
    TempDir dir;
    auto path = dir / "sub" / "Test.plist";
    ASSERT_TRUE(PropertyList::writeFile(path, sample()));
    ASSERT_TRUE(PropertyList::writeFile(path, Value(Value::Dict {{"k", 1}}), PropertyList::Format::Binary));
    auto back = PropertyList::readFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["k"].toInteger(), 1);
    auto names = FileUtil::contentsOfDirectory(dir / "sub");
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, std::vector<std::string> {"Test.plist"}); // no temporary left behind
    EXPECT_FALSE(PropertyList::readFile(dir / "missing.plist"));
}

namespace {

// A binary list of one dictionary {key: true}; `key` is the raw key object (marker and text).
std::vector<uint8_t> binaryDictWithKey(std::vector<uint8_t> key) {
    std::vector<uint8_t> bytes {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xD1, 0x01, 0x02};
    bytes.reserve(bytes.size() + key.size() + 4 + 32); // also keeps gcc's bounds check from a false alarm
    uint8_t keyAt = static_cast<uint8_t>(bytes.size());
    bytes.insert(bytes.end(), key.begin(), key.end());
    uint8_t valueAt = static_cast<uint8_t>(bytes.size());
    bytes.push_back(0x09); // true
    uint8_t tableAt = static_cast<uint8_t>(bytes.size());
    bytes.insert(bytes.end(), {8, keyAt, valueAt});
    std::vector<uint8_t> trailer(32, 0);
    trailer[6] = 1; // offset size
    trailer[7] = 1; // reference size
    trailer[15] = 3; // objects
    trailer[31] = tableAt;
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
}

} // namespace

TEST(PropertyListTests, RefusesBinaryKeysHoldingNulInsteadOfAborting) {
    auto plain = PropertyList::read(binaryDictWithKey({0x52, 'a', 'b'}));
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_TRUE((*plain)["ab"].toBool());

    EXPECT_FALSE(PropertyList::read(binaryDictWithKey({0x53, 'a', 0, 'b'})));
    EXPECT_FALSE(PropertyList::read(binaryDictWithKey({0x62, 0, 'a', 0, 0}))); // UTF-16 "a\0"
}
