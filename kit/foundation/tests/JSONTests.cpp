/*
 * Checks the JSON reader and writer on the Value tree. It covers which types numbers and texts
 * parse to, which texts are refused and with what message, and the limits the parser applies on
 * depth, on text size and on memory. Writing gives compact text that parses back to an equal
 * Value, and values with no JSON form are refused.
 */
#include "kit/foundation/JSON.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(JSONTests, ParsesDocumentsWithTypes) {
    auto parsed = JSON::parse(
        R"({"a":1,"b":2.5,"c":"中文\u4e2d","d":[true,null],"e":{"f":-3},"g":18446744073709551615})");
    ASSERT_TRUE(parsed);
    const Value& doc = *parsed;
    EXPECT_TRUE(doc["a"].isInt());
    EXPECT_EQ(doc["a"].toInteger(), 1);
    EXPECT_TRUE(doc["b"].isReal());
    EXPECT_EQ(doc["c"].asString(), "中文中");
    EXPECT_TRUE(doc["d"].at(0).isBool());
    EXPECT_TRUE(doc["d"].at(1).isNull());
    EXPECT_EQ(doc["e"]["f"].toInteger(), -3);
    EXPECT_TRUE(doc["g"].isReal());
}

TEST(JSONTests, RefusesMalformedAndTooDeepText) {
    // The bad texts are empty input, an unclosed object, a trailing comma, a missing colon, a
    // misspelt literal and an unknown escape.
    for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "nul", "\"\\x\""})
        EXPECT_FALSE(JSON::parse(bad)) << bad;
    std::string deep(100000, '[');
    EXPECT_FALSE(JSON::parse(deep));
    // Closing every bracket does not help: 1000 levels is past the depth limit even in a complete
    // text.
    std::string nested = std::string(1000, '[') + std::string(1000, ']');
    EXPECT_FALSE(JSON::parse(nested));
    EXPECT_TRUE(JSON::parse("7")); // fragments are accepted
}

TEST(JSONTests, BuildsNestedContainersInPlace) {
    // a2 appears twice but counts once, so the top-level object has three keys.
    auto parsed = JSON::parse(R"({"a":{"b":[1,{"c":[]},[2,[3]]]},"a2":1,"a2":"last","e":{}})");
    ASSERT_TRUE(parsed);
    const Value& doc = *parsed;
    EXPECT_EQ(doc["a"]["b"].at(0).toInteger(), 1);
    EXPECT_TRUE(doc["a"]["b"].at(1)["c"].isArray());
    EXPECT_EQ(doc["a"]["b"].at(2).at(1).at(0).toInteger(), 3);
    EXPECT_EQ(doc["a2"].asString(), "last"); // a repeated key keeps its last value
    EXPECT_TRUE(doc["e"].isDict());
    EXPECT_EQ(doc.size(), 3u);
}

TEST(JSONTests, DepthLimitStopsTheParserWhereItIsReached) {
    auto nested = [](size_t depth, const char* open, const char* close) {
        std::string text;
        for (size_t i = 0; i < depth; ++i)
            text += open;
        text += "1";
        for (size_t i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    // 513 levels parse and 514 do not, for arrays and for objects alike, so both kinds of
    // container count the same toward the limit.
    EXPECT_TRUE(JSON::parse(nested(513, "[", "]")));
    EXPECT_TRUE(JSON::parse(nested(513, "{\"k\":", "}")));
    EXPECT_FALSE(JSON::parse(nested(514, "[", "]")));
    EXPECT_FALSE(JSON::parse(nested(514, "{\"k\":", "}")));

    // Megabytes of brackets that never close: the parser stops at the limit without reading on
    // to find the text unfinished, so no tree of that depth is ever built.
    auto unclosed = JSON::parse(std::string(4 * 1024 * 1024, '['));
    ASSERT_FALSE(unclosed);
    EXPECT_EQ(unclosed.error().message, "json text nested too deeply");
}

TEST(JSONTests, RefusesOversizedTextUnread) {
    // One opening and one closing bracket around kMaxTextSize - 1 spaces make kMaxTextSize + 1
    // bytes, one byte over the limit.
    const std::string huge = "[" + std::string(JSON::kMaxTextSize - 1, ' ') + "]";
    auto parsed = JSON::parse(huge);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message, "json text too large");
}

TEST(JSONTests, WritesAndRoundTrips) {
    Value value;
    value["list"] = Value::Array {1, 2.5, "x", true, Value()};
    value["name"] = "贴纸";
    auto text = JSON::write(value);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"list":[1,2.5,"x",true,null],"name":"贴纸"})");
    auto back = JSON::parse(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);

    // Data and Date values have no JSON form, so writing fails, and isValidJSONObject finds one
    // even inside an array.
    EXPECT_FALSE(JSON::write(Value(Value::Data {1})));
    EXPECT_FALSE(JSON::isValidJSONObject(Value(Value::Array {Value(Value::Date {1})})));
}

// The values of a text never take more than four times its size (with a floor for small ones):
// a text whose parse would is refused, whatever shape packs the values that tightly.
TEST(JSONTests, ATextWhoseValuesWouldTakeMoreThanFourTimesItsSizeIsRefused) {
    // Builds open, then item repeated with commas for as long as the text plus close stays within
    // bytes.
    auto repeated
        = [](const std::string& open, const std::string& item, size_t bytes, const std::string& close) {
              std::string text = open + item;
              while (text.size() + item.size() + 1 + close.size() <= bytes)
                  text += "," + item;
              return text + close;
          };
    // Records with long text fields are added until the list passes 256 KiB, to check that an
    // ordinary document stays within the ratio.
    std::string ads;
    for (int i = 0; ads.size() < 256 * 1024; ++i) {
        const std::string id = std::to_string(i);
        ads += std::string(i ? "," : "") + R"({"id":")" + id + R"(","pic":"https://ads.example.com/pictures/)"
            + id + R"(.jpg","url":"https://ads.example.com/landing?id=)" + id
            + R"(","title":"新表情包限时免费","weight":3,"aftershowweight":1,"minversion":"1.0","maxversion":"9.9"})";
    }
    struct Case {
        const char* name;
        std::string text;
        bool parses;
    };
    // Tiny items are refused at 1 MiB because each costs two or three bytes of text but far more
    // in memory. The same kind of item under the 4 KiB floor parses. Long strings parse because
    // their text and memory sizes are close.
    const std::vector<Case> cases {
        {"one-digit numbers, 1 MiB", repeated("[", "1", 1024 * 1024, "]"), false},
        {"empty lists, 1 MiB", repeated("[", "[]", 1024 * 1024, "]"), false},
        {"empty objects in an object, 1 MiB", repeated(R"({"k":[)", "{}", 1024 * 1024, "]}"), false},
        {"one-digit numbers under the floor", repeated("[", "1", 4 * 1024, "]"), true},
        {"long texts, 1 MiB", repeated("[", "\"" + std::string(200, 'x') + "\"", 1024 * 1024, "]"), true},
        {"ad records, 256 KiB", R"({"index":{"info":[)" + ads + "]}}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = JSON::parse(c.text);
        EXPECT_EQ(parsed.hasValue(), c.parses);
        if (!parsed) {
            EXPECT_EQ(parsed.error().message, "json text would take too much memory");
        }
    }
    // Parsing the ads again checks that the accepted tree holds the right content, not only that
    // parsing succeeded.
    auto ad = JSON::parse(R"({"index":{"info":[)" + ads + "]}}");
    ASSERT_TRUE(ad);
    EXPECT_EQ((*ad)["index"]["info"].at(1)["url"].asString(), "https://ads.example.com/landing?id=1");
}
