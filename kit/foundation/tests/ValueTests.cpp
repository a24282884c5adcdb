/*
 * Checks Value, a 16-byte variant over text, numbers, booleans, data, dates, arrays and
 * dictionaries. It covers how text reads as integer, real and flag, how numbers convert and print,
 * and how subscripts create or only read entries. It also covers how the Dict type handles
 * duplicate keys and the usual map operations, and that copies are independent while moved-from
 * values read as null.
 */
#include "kit/foundation/Value.h"

#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>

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
    // Reading skips leading spaces and stops at the first character that cannot continue the
    // number, so "  -7xyz" gives -7 and "+3e2" gives integer 3 but real 300. Integers clamp, so
    // twenty nines give INT64_MAX while the real is 1e20. The flag is true for YES and true, and
    // otherwise follows a nonzero integer part, so "-0.5" is false although its real is not zero.
    for (const auto& c : cases) {
        Value value(c.text);
        EXPECT_EQ(value.toInteger(), c.integer) << c.text;
        EXPECT_DOUBLE_EQ(value.toDouble(), c.real) << c.text;
        EXPECT_EQ(value.toBool(), c.flag) << c.text;
    }
}

TEST(ValueTests, NumbersConvertAndDescribe) {
    // Reals become integers by truncation toward zero. A true boolean prints as 1, data has no
    // text form, and an array reads as integer 0.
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
    // A null root becomes a dictionary at its first subscript, and append on a missing entry turns
    // that entry into an array.
    Value root;
    root["name"] = "face";
    root["list"].append(1);
    root["list"].append("two");
    EXPECT_TRUE(root.isDict());
    EXPECT_EQ(root["name"].asString(), "face");
    EXPECT_EQ(root["list"].size(), 2u);
    EXPECT_EQ(root["list"].at(1).asString(), "two");
    // Value::at past the end returns null instead of throwing, unlike Dict::at further down.
    EXPECT_TRUE(root["list"].at(9).isNull());
    const Value& constRoot = root;
    // The const subscript reads a missing key as null without adding it, and find returns nullptr.
    EXPECT_TRUE(constRoot["missing"].isNull());
    EXPECT_EQ(constRoot.find("missing"), nullptr);
    EXPECT_EQ(root.size(), 2u); // the const lookup added nothing
    // The copy is independent: renaming it leaves the root's name as it was.
    Value copy = root;
    copy["name"] = "other";
    EXPECT_EQ(root["name"].asString(), "face");
    EXPECT_NE(copy, root);
}

TEST(ValueTests, AValueIsSmallAndItsDictionaryKeepsKeyOrder) {
    EXPECT_EQ(sizeof(Value), 16u); // a document's many small values cost little beyond their text

    // A Dict built from a braced list keeps the first value of a duplicated key, while fromEntries
    // keeps the last. Either way iteration follows sorted key order, which is why "aa" later lands
    // right after "a".
    Value::Dict listed {{"b", 1}, {"a", 2}, {"b", 3}};
    EXPECT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed.at("b"), Value(1)); // as a map built from the list: the first stays
    auto gathered = Value::Dict::fromEntries({{"b", 1}, {"c", 2}, {"a", 3}, {"b", 4}, {"c", 5}});
    EXPECT_EQ(gathered, (Value::Dict {{"a", 3}, {"b", 4}, {"c", 5}})); // as assigned in turn: the last
    std::string order;
    for (const auto& [key, value] : gathered)
        order += key;
    EXPECT_EQ(order, "abc");

    // insert leaves an existing key alone and reports false. insert_or_assign overwrites, yet also
    // reports false because it added no key.
    EXPECT_FALSE(gathered.insert({"a", 9}).second);
    EXPECT_EQ(gathered["a"], Value(3));
    EXPECT_FALSE(gathered.insert_or_assign("a", 9).second);
    EXPECT_EQ(gathered["a"], Value(9));
    EXPECT_TRUE(gathered.emplace("aa", "x").second);
    EXPECT_EQ(std::next(gathered.begin())->first, "aa");
    // erase returns how many entries it removed, first 1 then 0. at on a missing key throws, and
    // a, aa and c remain.
    EXPECT_EQ(gathered.erase("b"), 1u);
    EXPECT_EQ(gathered.erase("b"), 0u);
    EXPECT_FALSE(gathered.contains("b"));
    EXPECT_THROW((void)gathered.at("b"), std::out_of_range);
    EXPECT_EQ(gathered.size(), 3u);
}

TEST(ValueTests, AValueTakesPartsOfItselfAndMovesLeaveNothingBehind) {
    Value root = Value::Dict {{"a", Value::Dict {{"b", Value::Array {"deep", 2}}}}, {"c", "text"}};
    Value copy = root;
    // Assigning from one of the value's own parts, by copy or by move, has to work even though the
    // part lives inside the value being replaced.
    root = root["a"]; // a copy of its own part
    EXPECT_EQ(root, copy["a"]);
    root = std::move(root["b"]); // and its own part moved
    EXPECT_EQ(root, Value(Value::Array {"deep", 2}));
    Value moved = std::move(copy);
    EXPECT_TRUE(copy.isNull()); // NOLINT(bugprone-use-after-move): moved-from reads as null
    EXPECT_EQ(moved["c"].asString(), "text");
    // Equality compares the kind as well as the number, so a date of 5 differs from the real 5.0.
    EXPECT_EQ(Value(Value::Date {5}), Value(Value::Date {5}));
    EXPECT_NE(Value(Value::Date {5}), Value(5.0));
    EXPECT_EQ(Value(Value::Data {1, 2}).asData().size(), 2u);
}
