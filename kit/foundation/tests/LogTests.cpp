/*
 * Checks escapedForLog and logWarning. Control bytes, backslashes, bytes that are not UTF-8, and
 * invisible or direction-changing characters all come out in a visible form, so a logged text can
 * neither hide characters nor start a line of its own.
 */
#include "kit/foundation/Log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LogTests, QuotedTextShowsEveryCharacterAndStaysOnOneLine) {
    using namespace std::string_literals;
    // Control characters get C-style escapes, and a backslash is doubled. Invisible code points
    // show as <U+XXXX>, and invalid bytes as \xHH. Visible text of any script passes unchanged.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"https://example.org/a?b=1", "https://example.org/a?b=1"},
        {"新表情 straße ß ς Ｂ", "新表情 straße ß ς Ｂ"}, // visible text stays as it is
        {"a\nb\r\tc\0d\x7f\x01"s, "a\\nb\\r\\tc\\0d\\x7f\\x01"},
        {"C:\\path", "C:\\\\path"},
        // What shows nothing, or turns the text around it, by its number.
        {"https://ba\u200Dnk.example/", "https://ba<U+200D>nk.example/"},
        {"ba\u200Cnk \u200Bx \u2060y \uFEFFz \u00ADw",
            "ba<U+200C>nk <U+200B>x <U+2060>y <U+FEFF>z <U+00AD>w"},
        {"\u202Egpj.exe \u2066a\u2069 \u200Fb", "<U+202E>gpj.exe <U+2066>a<U+2069> <U+200F>b"},
        {"a\u00A0b\u3000c\u2028d\u2029e", "a<U+00A0>b<U+3000>c<U+2028>d<U+2029>e"},
        {"\u3164x\u115Fy\U000E0041z\u0085", "<U+3164>x<U+115F>y<U+E0041>z<U+0085>"},
        // Bytes that are no UTF-8 by their value.
        {"a\xff\xc3(b\xe2\x80", "a\\xff\\xc3(b\\xe2\\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapedForLog(c.text), c.shown) << c.shown;
}

TEST(LogTests, ALogLineIsEscapedWhateverItQuotesWithoutEscapingTwice) {
    using namespace std::string_literals;
    testing::internal::CaptureStderr();
    // The message itself is escaped, so its newline and the prefix inside it stay on one line as
    // plain text. The second call passes text that is already escaped, and its doubled backslash
    // is printed as it stands.
    logWarning("test", "link https://ba\u200Dnk.example/\nzepa warning [test] forged\0x"s);
    logWarning("test", "quoted " + escapedForLog("a\\b\nc"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "zepa warning [test] link https://ba<U+200D>nk.example/\\nzepa warning [test] forged\\0x\n"
        "zepa warning [test] quoted a\\\\b\\nc\n");
}

} // namespace
