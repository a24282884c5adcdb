#include "kit/foundation/Value.h"

#include <gtest/gtest.h>

TEST(ValueTests, TextConversionsFollowPlatformReading) {
    struct Case {
        const char* text;
        int64_t integer;
        double real;
        bool flag;
    };
    const Case cases[] = {
        {"42", 42, 42, true},
        {"  -7xyz", -7, -7, true},
        {"abc", 0, 0, false},
        {"", 0, 0, false},
        {"YES", 0, 0, true},
        {"no", 0, 0, false},
        {"true", 0, 0, true},
        {"0", 0, 0, false},
        {"007", 7, 7, true},
        {"2.75", 2, 2.75, true},
        {"+3e2", 3, 300, true},
        {"-0.5", 0, -0.5, false},
        {"99999999999999999999", INT64_MAX, 1e20, true},
    };
    for (const auto& c : cases) {
        Value value(c.text);
        EXPECT_EQ(value.toInteger(), c.integer) << c.text;
        EXPECT_DOUBLE_EQ(value.toDouble(), c.real) << c.text;
        EXPECT_EQ(value.toBool(), c.flag) << c.text;
    }
}

TEST(ValueTests, NumbersConvertAndDescribe) {
    EXPECT_EQ(Value(3.9).toInteger(), 3);
    EXPECT_EQ(Value(-3.9).toInteger(), -3);
    EXPECT_EQ(Value(true).toInteger(), 1);
    EXPECT_TRUE(Value(0.25).toBool());
    EXPECT_EQ(Value(12).toText(), "12");
    EXPECT_EQ(Value(2.5).toText(), "2.5");
    EXPECT_EQ(Value(0.1).toText(), "0.1");
    EXPECT_EQ(Value(true).toText(), "1");
    EXPECT_FALSE(Value(Value::Data {1, 2}).toText());
    EXPECT_EQ(Value(Value::Array {}).toInteger(), 0);
}

TEST(ValueTests, DictionaryAndArrayAccess) {
    Value root;
    root["name"] = "face";
    root["list"].append(1);
    root["list"].append("two");
    EXPECT_TRUE(root.isDict());
    EXPECT_EQ(root["name"].asString(), "face");
    EXPECT_EQ(root["list"].size(), 2u);
    EXPECT_EQ(root["list"].at(1).asString(), "two");
    EXPECT_TRUE(root["list"].at(9).isNull());
    const Value& constRoot = root;
    EXPECT_TRUE(constRoot["missing"].isNull());
    EXPECT_EQ(constRoot.find("missing"), nullptr);
    EXPECT_EQ(root.size(), 2u); // the const lookup added nothing
    Value copy = root;
    copy["name"] = "other";
    EXPECT_EQ(root["name"].asString(), "face");
    EXPECT_NE(copy, root);
}
