#include "kit/foundation/AsciiText.h"

#include <gtest/gtest.h>

#include <clocale>

TEST(AsciiTextTests, AURLSchemeIsALetterThenLettersDigitsPlusMinusOrDotInAnyLocale) {
    // A locale whose letters include bytes above 0x7f must not widen the grammar.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C.UTF-8");
    const struct {
        const char* url;
        const char* written; // "" when there is no scheme
    } cases[] = {
        {"HTTP://example.org/", "HTTP"},
        {"itms-apps://store.example/app/id1", "itms-apps"},
        {"svn+ssh://host/", "svn+ssh"},
        {"a.b-c+d:x", "a.b-c+d"},
        {"1abc://host/", ""}, // a digit first
        {"+x:y", ""},
        {":nothing", ""},
        {"no colon", ""},
        {"ab c:d", ""},
        {"\xc3\xa9t\xc3\xa9://x", ""}, // "été": letters in the locale, not in a scheme
        {"x\xb5:y", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writtenUrlScheme(c.url), c.written) << c.url;
        EXPECT_EQ(urlScheme(c.url), asciiLowercase(c.written)) << c.url;
    }
    std::setlocale(LC_CTYPE, before.c_str());
}
