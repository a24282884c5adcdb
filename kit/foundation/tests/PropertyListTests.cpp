#include "kit/foundation/PropertyList.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/PropertyListShape.h"
#include "kit/foundation/Sandbox.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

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

// A list the app keeps in its home is read only where it stands; a link there may lead into the
// person's other folders. The bundle's lists, outside the home, may be links.
TEST(PropertyListTests, AListInTheHomeIsNeverReadThroughALink) {
    TempDir dir;
    const auto before = Sandbox::home();
    Sandbox::setHome(dir / "home");
    ASSERT_TRUE(PropertyList::writeFile(dir / "theirs.plist", sample()));
    ASSERT_TRUE(FileUtil::createDirectories(dir / "home" / "Library"));
    std::filesystem::create_symlink(dir / "theirs.plist", dir / "home" / "Library" / "linked.plist");
    std::filesystem::create_symlink(dir / "theirs.plist", dir / "bundle.plist");
    EXPECT_FALSE(PropertyList::readFile(dir / "home" / "Library" / "linked.plist"));
    EXPECT_FALSE(PropertyList::readFile(dir / "home" / "Library" / ".." / "Library" / "linked.plist"));
    EXPECT_TRUE(PropertyList::readFile(dir / "bundle.plist"));
    ASSERT_TRUE(PropertyList::writeFile(dir / "home" / "Library" / "own.plist", sample()));
    EXPECT_TRUE(PropertyList::readFile(dir / "home" / "Library" / "own.plist"));
    Sandbox::setHome(before);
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

namespace {

void appendBigEndian(std::vector<uint8_t>& out, uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// One encoded object of a binary list: a marker whose low nibble holds a count below 15, or 0xF
// and the count as an eight-byte integer.
std::vector<uint8_t> objectHead(uint8_t kind, uint64_t count) {
    if (count < 15) return {uint8_t(kind << 4 | count)};
    std::vector<uint8_t> out {uint8_t(kind << 4 | 0x0F), 0x13};
    appendBigEndian(out, count, 8);
    return out;
}

std::vector<uint8_t> arrayObject(const std::vector<uint64_t>& items) {
    auto out = objectHead(0xA, items.size());
    for (uint64_t item : items)
        appendBigEndian(out, item, 4);
    return out;
}

// A binary list of the objects (references four bytes wide); the first object is the root.
std::vector<uint8_t> binaryList(const std::vector<std::vector<uint8_t>>& objects) {
    std::vector<uint8_t> bytes {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(bytes.size());
        bytes.insert(bytes.end(), object.begin(), object.end());
    }
    const uint64_t tableAt = bytes.size();
    for (uint64_t offset : offsets)
        appendBigEndian(bytes, offset, 8);
    bytes.insert(bytes.end(), 6, 0);
    bytes.push_back(8); // offset size
    bytes.push_back(4); // reference size
    appendBigEndian(bytes, objects.size(), 8);
    appendBigEndian(bytes, 0, 8); // root
    appendBigEndian(bytes, tableAt, 8);
    return bytes;
}

// Arrays nested `depth` deep, each holding the next; the innermost is empty.
std::vector<uint8_t> nestedBinaryArrays(uint64_t depth) {
    std::vector<std::vector<uint8_t>> objects;
    for (uint64_t i = 0; i + 1 < depth; ++i)
        objects.push_back(arrayObject({i + 1}));
    objects.push_back(arrayObject({}));
    return binaryList(objects);
}

std::string nestedXmlArrays(size_t depth) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">";
    for (size_t i = 0; i < depth; ++i)
        text += "<array>";
    for (size_t i = 0; i < depth; ++i)
        text += "</array>";
    return text + "</plist>\n";
}

Result<Value> readText(const std::string& text) {
    return PropertyList::read(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

size_t depthOf(const Value& value) {
    size_t depth = 0;
    for (const Value* at = &value; at->isArray() && at->size() > 0; at = &at->at(0))
        ++depth;
    return depth;
}

} // namespace

TEST(PropertyListTests, DeepListsAreRefusedBeforeTheLibraryReadsThem) {
    // The deepest list that reads: 513 arrays, the innermost 512 below the root.
    for (auto format : {PropertyList::Format::XML, PropertyList::Format::Binary}) {
        Value deepest = Value::array();
        for (int i = 0; i < 512; ++i)
            deepest = Value::Array {std::move(deepest)};
        auto bytes = PropertyList::write(deepest, format);
        ASSERT_TRUE(bytes);
        auto back = PropertyList::read(*bytes);
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(depthOf(*back), 512u);
    }
    auto xml = readText(nestedXmlArrays(513));
    ASSERT_TRUE(xml) << xml.error().message;
    auto binary = PropertyList::read(nestedBinaryArrays(513));
    ASSERT_TRUE(binary) << binary.error().message;
    EXPECT_EQ(depthOf(*binary), 512u);

    EXPECT_FALSE(PropertyList::read(nestedBinaryArrays(514)));
    EXPECT_FALSE(readText(nestedXmlArrays(600)));

    // These overflowed the stack inside the library.
    const size_t n = 200'000;
    std::string bare = "<plist version=\"1.0\">";
    for (size_t i = 0; i < n; ++i)
        bare += "<array>";
    for (size_t i = 0; i < n; ++i)
        bare += "</array>";
    bare += "</plist>";
    auto deepXml = readText(bare);
    ASSERT_FALSE(deepXml);
    EXPECT_EQ(deepXml.error().message, "property list nested too deeply or too large");
    auto deepBinary = PropertyList::read(nestedBinaryArrays(100'000));
    ASSERT_FALSE(deepBinary);
    EXPECT_EQ(deepBinary.error().message, "property list nested too deeply or too large");
}

TEST(PropertyListTests, SharedBinaryObjectsCountOncePerReference) {
    // Each array holds the next one twice: the library copies it for each reference, so 40
    // levels would expand to 2^40 values. 10 levels are 2047 values and read.
    auto doubling = [](uint64_t levels) {
        std::vector<std::vector<uint8_t>> objects;
        for (uint64_t i = 0; i < levels; ++i)
            objects.push_back(arrayObject({i + 1, i + 1}));
        objects.push_back(objectHead(0x1, 0)); // the integer 0 ...
        objects.back().push_back(0); // ... one byte wide
        return binaryList(objects);
    };
    auto small = PropertyList::read(doubling(10));
    ASSERT_TRUE(small) << small.error().message;
    EXPECT_EQ(depthOf(*small), 10u);
    EXPECT_FALSE(PropertyList::read(doubling(40)));

    // One megabyte of data named 300 times expands to 300 MB; named twice it reads.
    std::vector<uint64_t> names(300, 1);
    auto data = objectHead(0x4, 1024 * 1024);
    data.resize(data.size() + 1024 * 1024, 0xAB);
    EXPECT_TRUE(PropertyList::read(binaryList({arrayObject({1, 1}), data})));
    EXPECT_FALSE(PropertyList::read(binaryList({arrayObject(names), data})));

    // An array that holds itself, directly or through another.
    EXPECT_FALSE(PropertyList::read(binaryList({arrayObject({0})})));
    EXPECT_FALSE(PropertyList::read(binaryList({arrayObject({1}), arrayObject({0})})));
}

TEST(PropertyListTests, XmlShapeCheckPassesOrdinaryMarkup) {
    // Comments, character data, empty elements and quoted attributes do not nest.
    std::string text = "<?xml version=\"1.0\"?>\n<!-- a list -->\n<plist version=\"1.0\"><array>";
    for (int i = 0; i < 2000; ++i)
        text += "<true/><!-- </array> --><string><![CDATA[a > b]]></string>";
    text += "</array></plist>";
    auto read = readText(text);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->size(), 4000u);

    // More elements than any list the app keeps, however shallow.
    std::string wide = "<plist version=\"1.0\"><array>";
    for (uint64_t i = 0; i <= PropertyListShape::kMaxValues; ++i)
        wide += "<true/>";
    wide += "</array></plist>";
    EXPECT_FALSE(readText(wide));
}
