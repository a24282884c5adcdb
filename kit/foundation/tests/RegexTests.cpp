/*
 * Checks Regex against UTF-8 text: character classes and repeat counts work on whole code points,
 * while match and group positions come back as byte offsets into the searched string. Also covers
 * case-insensitive matching and refusal of malformed patterns when compiling.
 */
#include "kit/foundation/Regex.h"

#include <gtest/gtest.h>

TEST(RegexTests, UnicodeClassesSpanCodePoints) {
    // One leading character plus 1 to 19 more allows 2 to 20 characters. The twenty-ideograph case
    // passes and the twenty-one case fails, so the count is of characters, not of their 60 or 63
    // bytes.
    auto nick = Regex::compile("^[一-龥a-zA-Z0-9_][一-龥a-zA-Z0-9_]{1,19}$");
    ASSERT_TRUE(nick);
    struct Case {
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"贴纸", true},
        {"a", false},
        {"ab", true},
        {"张_3", true},
        {"a b", false},
        {"ab!", false},
        {"한글", false},
        {"一二三四五六七八九十一二三四五六七八九十", true},
        {"一二三四五六七八九十一二三四五六七八九十一", false},
        {"\xff\xfe", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nick->matchesWhole(c.text), c.matches) << c.text;

    auto space = Regex::compile("^[\\n\\s]*$");
    ASSERT_TRUE(space);
    EXPECT_TRUE(space->matchesWhole(""));
    // The ideographic space passes, so \s covers Unicode spaces beyond ASCII whitespace.
    EXPECT_TRUE(space->matchesWhole(" \n\t\u3000"));
    EXPECT_FALSE(space->matchesWhole(" x "));
}

TEST(RegexTests, FirstMatchAndGroupsUseByteOffsets) {
    auto base = Regex::compile("htt.+?://.+?/");
    ASSERT_TRUE(base);
    std::string url = "http://127.0.0.1:8080/json/a.json";
    auto found = base->firstMatch(url);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text(url), "http://127.0.0.1:8080/");
    EXPECT_FALSE(base->firstMatch("http://host"));

    auto pair = Regex::compile("(\\w+)=(\\d+)?");
    ASSERT_TRUE(pair);
    std::string text = "名=12&x=";
    auto all = pair->matches(text);
    ASSERT_EQ(all.size(), 2u);
    // The name is one ideograph of three bytes, so group 0, the first capture, starts at 0 and is
    // 3 long.
    EXPECT_EQ(all[0].groups[0]->offset, 0u);
    EXPECT_EQ(all[0].groups[0]->length, 3u);
    EXPECT_EQ(all[1].text(text), "x=");
    // The optional digits took part in no match here, so the group is absent rather than
    // zero-length.
    EXPECT_FALSE(all[1].groups[1]);

    // Empty matches fall before a, before the ideograph, before b and at the end, which makes
    // four.
    auto empty = Regex::compile("x*");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->matches("a中b").size(), 4u); // terminates over multi-byte characters

    auto caseless = Regex::compile("abc", static_cast<int>(Regex::Option::CaseInsensitive));
    ASSERT_TRUE(caseless);
    EXPECT_TRUE(caseless->matchesWhole("ABC"));
}

TEST(RegexTests, InvalidPatternFails) {
    for (const char* bad : {"(", "[a-", "*x", "\\"})
        EXPECT_FALSE(Regex::compile(bad)) << bad;
}
