#include "kit/foundation/PropertyList.h"

#include "kit/foundation/FileUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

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
