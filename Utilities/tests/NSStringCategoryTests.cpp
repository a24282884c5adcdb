/*
 * Tests the string helpers against fixed expected outputs: URL percent-encoding and decoding,
 * digests and Base64, version comparison including the bundle's version, text checks, regex
 * first-match, query parsing and JSON parsing. Where two helpers cover the same job, both are
 * checked against the same expectations. Invalid input, such as a broken escape or an unparsable
 * document, is expected to give an empty result.
 */
#include "Utilities/NSString+CheckStringIsEmpty.h"

#include "Utilities/NSObject+JSON.h"
#include "Utilities/NSString+Codec.h"
#include "Utilities/NSString+Judging.h"
#include "Utilities/NSString+Regex.h"
#include "Utilities/NSString+SPEncode.h"
#include "Utilities/NSString+URLUtilities.h"
#include "Utilities/NSString+VersionUtil.h"
#include "Utilities/NSString+calculateNumber.h"
#include "Utilities/NSURL+QueryParameters.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/PropertyList.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

TEST(NSStringCodecTests, UrlEncodingTables) {
    // Each pair must encode the same way through both encoders and decode back; ~-._ stay as they
    // are, and non-ASCII text is encoded as its UTF-8 bytes.
    const std::pair<const char*, const char*> encoded[] = {
        {"a b&c", "a%20b%26c"},
        {"~-._", "~-._"},
        {"中", "%E4%B8%AD"},
        {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
    };
    for (const auto& [plain, escaped] : encoded) {
        EXPECT_EQ(NSStringCodec::URLEncodedString(plain), escaped) << plain;
        EXPECT_EQ(NSStringSPEncode::URLEncodedString(plain), escaped) << plain;
        EXPECT_EQ(NSStringCodec::URLDecodedString(escaped), plain) << escaped;
    }
    // Decoding leaves + unchanged rather than turning it into a space, and an incomplete UTF-8
    // sequence such as a lone %E4 gives no string at all.
    EXPECT_EQ(NSStringCodec::URLDecodedString("a+b%20c"), "a+b c");
    EXPECT_FALSE(NSStringCodec::URLDecodedString("%E4"));
    EXPECT_FALSE(NSStringSPEncode::URLDecodedString("%E4"));
    EXPECT_EQ(NSStringCodec::decodedURLString("%41"), "A");

    // The whole-URL encoder escapes ? = & + space quote and |, but keeps the scheme's : and the
    // path's /.
    EXPECT_EQ(NSStringCodec::encodedURLString("http://h/p?a=1&b=2+3 中\"|"),
        "http://h/p%3Fa%3D1%26b%3D2%2B3%20%E4%B8%AD%22%7C");
    // The parameter encoder escapes : and / as well, and of the symbols given keeps only ~.
    EXPECT_EQ(NSStringCodec::encodedURLParameterString("a:b/c=d,e!f$g&h'i(j)k*l+m;n[o]p@q#r?s t~"),
        "a%3Ab%2Fc%3Dd%2Ce%21f%24g%26h%27i%28j%29k%2Al%2Bm%3Bn%5Bo%5Dp%40q%23r%3Fs%20t~");
}

TEST(NSStringCodecTests, DigestsAndBase64) {
    EXPECT_EQ(NSStringCodec::md5("abc"), "900150983CD24FB0D6963F7D28E17F72");
    // These seven bytes hold a NUL after abc yet give the same digest as abc, so the digest stops
    // at the first NUL.
    EXPECT_EQ(NSStringCodec::md5(std::string_view("abc\0def", 7)), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(NSStringSPEncode::MD5EncryptedString(""), "D41D8CD98F00B204E9800998ECF8427E");
    const std::vector<uint8_t> data {'f', 'o', 'o'};
    EXPECT_EQ(NSStringCodec::base64forData(data), "Zm9v");
    EXPECT_EQ(NSStringSPEncode::Base64EncodedString(""), "");
    // Base64 works on the UTF-8 bytes, so the three-byte character 贴 becomes four output
    // characters.
    EXPECT_EQ(NSStringSPEncode::Base64EncodedString("贴"), "6LS0");
    EXPECT_EQ(NSStringCodec::hmac_sha1("key", "The quick brown fox jumps over the lazy dog"),
        "3nybhbi3iqa8ino29wqQcBydtNk=");
    // The two HMAC helpers take the key and the message in opposite orders, and they must agree.
    EXPECT_EQ(NSStringSPEncode::HMAC_SHA1EncryptedStringWithSecret(
                  "The quick brown fox jumps over the lazy dog", "key"),
        "3nybhbi3iqa8ino29wqQcBydtNk=");
}

TEST(NSStringVersionUtilTests, ComparesWithEachOtherAndTheBundleVersion) {
    using namespace NSStringVersionUtil;
    // Versions compare component by component as numbers, so 1.10 is above 1.9, and a shorter
    // version is below a longer one with the same prefix even when the extra part is 0.
    EXPECT_TRUE(isLessThan("1.1.0", "1.2.0"));
    EXPECT_TRUE(isEqualTo("1.2.0", "1.2.0"));
    EXPECT_TRUE(isLessThan("1.2", "1.2.0"));
    EXPECT_TRUE(isLessThan("0.0.0", "1.2.0"));
    EXPECT_TRUE(isGreaterThan("1.10", "1.9"));
    EXPECT_TRUE(isGreaterThanOrEqualTo("1.10", "1.10"));
    EXPECT_TRUE(isLessThanOrEqualTo("1.2.0", "1.10"));
    EXPECT_EQ(compareVersion("2.0", "1.99.99"), NSOrderedDescending);

    // The app-version helpers compare against CFBundleVersion, 1.2.0 here, and not against the
    // short version string.
    TempDir bundle;
    Value info;
    info["CFBundleVersion"] = "1.2.0";
    info["CFBundleShortVersionString"] = "9.9";
    ASSERT_TRUE(PropertyList::writeFile(bundle / "Info.plist", info));
    NSBundle::setMainBundlePath(bundle.path());
    EXPECT_EQ(appVersion(), "1.2.0");
    EXPECT_TRUE(isEqualToAppVersion("1.2.0"));
    EXPECT_TRUE(isLessThanAppVersion("1.2"));
    EXPECT_TRUE(isGreaterThanAppVersion("1.10"));
    EXPECT_TRUE(isGreaterThanOrEqualToAppVersion("1.2.0"));
    EXPECT_TRUE(isLessThanOrEqualToAppVersion("1.1.9"));
    EXPECT_TRUE(appVersionGreaterThan("1.1.0"));
    EXPECT_TRUE(appVersionLessThan("1.2.0.1"));
    EXPECT_TRUE(appVersionEqualTo("1.2.0"));
    EXPECT_TRUE(appVersionGreaterThanOrEqualTo("1.2.0"));
    EXPECT_TRUE(appVersionLessThanOrEqualTo("1.2.0"));
    // Clears the main bundle path so later tests do not read this temporary bundle.
    NSBundle::setMainBundlePath({});
}

TEST(NSStringJudgingTests, ChecksTexts) {
    using namespace NSStringJudging;
    // An empty string counts as all whitespace.
    EXPECT_TRUE(isAllSpaceAndNewLine(""));
    EXPECT_TRUE(isAllSpaceAndNewLine(" \n\r\t"));
    EXPECT_FALSE(isAllSpaceAndNewLine(" a\n"));
    // The number check accepts two digits and rejects one digit and twenty-one digits.
    EXPECT_TRUE(isValidateNumber("12"));
    EXPECT_FALSE(isValidateNumber("1"));
    EXPECT_FALSE(isValidateNumber("123456789012345678901"));
    EXPECT_TRUE(isValidatePhone("13812345678"));
    EXPECT_FALSE(isValidatePhone("12812345678"));
    EXPECT_FALSE(isValidatePhone("138123456789"));
    EXPECT_TRUE(isValidateEmail("a.b+c@ex-ample.com"));
    EXPECT_FALSE(isValidateEmail("a@b"));
    EXPECT_TRUE(isValidatePXNickName("贴纸_1"));
    EXPECT_FALSE(isValidatePXNickName("贴"));
    EXPECT_FALSE(isEqualToPXNickName("我是佩希"));
    EXPECT_FALSE(isEqualToPXNickName("xpexilo"));
    EXPECT_TRUE(isEqualToPXNickName("zepa"));
    EXPECT_TRUE(isValidatePassword("abc!23"));
    EXPECT_FALSE(isValidatePassword("abc 23"));
    // realLengthOfNSString counts each Chinese character as 2, so ab贴纸 is 1+1+2+2 = 6; the emoji
    // also counts as 2.
    EXPECT_EQ(realLengthOfNSString(""), 0);
    EXPECT_EQ(realLengthOfNSString("ab贴纸"), 6);
    EXPECT_EQ(realLengthOfNSString("😀"), 2);
    // A single space is not empty to isEmpty.
    EXPECT_TRUE(NSStringCheckStringIsEmpty::isEmpty(""));
    EXPECT_FALSE(NSStringCheckStringIsEmpty::isEmpty(" "));
    // With standard 1 each of the three characters counts as one; with 0 the result is 2 for both
    // ab贴 and abc.
    EXPECT_EQ(NSStringCalculateNumber::numberOfCharactersWithStandard("ab贴", 1), 3);
    EXPECT_EQ(NSStringCalculateNumber::numberOfCharactersWithStandard("ab贴", 0), 2);
    EXPECT_EQ(NSStringCalculateNumber::numberOfCharactersWithStandard("abc", 0), 2);
}

TEST(NSStringRegexTests, ReturnsTheWholeFirstMatch) {
    // The whole first match comes back even when the pattern has a capture group; no match and an
    // invalid pattern both give no result.
    EXPECT_EQ(NSStringRegex::resultStringForRegex("http://127.0.0.1:8080/json/a.json", "htt.+?://.+?/"),
        "http://127.0.0.1:8080/");
    EXPECT_EQ(
        NSStringRegex::resultStringForRegex("see https://x.cn/a/b", "htt(.+?)://.+?/"), "https://x.cn/");
    EXPECT_FALSE(NSStringRegex::resultStringForRegex("http://127.0.0.1", "htt.+?://.+?/"));
    EXPECT_FALSE(NSStringRegex::resultStringForRegex("abc", "("));
}

TEST(NSURLQueryParametersTests, ParsesQueriesOfLinks) {
    // Only the part after ? is parsed, so a query with no ? gives an empty map; values are
    // percent-decoded.
    auto params = NSURLQueryParameters::parametersDictionaryFromQuery("zepa://browser?link=abc%2Fdef&x=1");
    EXPECT_EQ(params.size(), 2u);
    EXPECT_EQ(params["link"].asString(), "abc/def");
    EXPECT_EQ(params["x"].asString(), "1");
    EXPECT_TRUE(NSURLQueryParameters::parametersDictionaryFromQuery("link=abc").empty());
    // In this query the later a wins, a field without = and a value that fails to decode are left
    // out, and an empty value is kept.
    auto cut = NSURLQueryParameters::parametersDictionaryFromQuery("p?a=b=c&d&e=%E4&a=2&&f=");
    EXPECT_EQ(cut["a"].asString(), "2");
    EXPECT_EQ(cut.count("d"), 0u);
    EXPECT_EQ(cut.count("e"), 0u);
    EXPECT_EQ(cut["f"].asString(), "");
    // A duplicate whose value fails to decode removes the key entirely, along with the earlier
    // valid value.
    auto removed = NSURLQueryParameters::parametersDictionaryFromQuery("p?a=1&a=%E4");
    EXPECT_EQ(removed.count("a"), 0u);
    // A second = ends the value, so a=b=c gives b.
    EXPECT_EQ(NSURLQueryParameters::parametersDictionaryFromQuery("p?a=b=c")["a"].asString(), "b");

    // parseURLParams behaves differently: it drops d=1=2 entirely and keeps an empty key.
    auto simple = NSStringURLUtilities::parseURLParams("a=1&b=%E4%B8%AD&c&d=1=2&=e");
    EXPECT_EQ(simple["a"].asString(), "1");
    EXPECT_EQ(simple["b"].asString(), "中");
    EXPECT_EQ(simple.count("c"), 0u);
    EXPECT_EQ(simple.count("d"), 0u);
    EXPECT_EQ(simple[""].asString(), "e");
}

TEST(NSObjectJSONTests, ParsesAndValidates) {
    // Top-level arrays and bare strings parse, while empty text and a truncated object give no
    // value.
    EXPECT_EQ(NSObjectJSON::objectForJSONObject("[1]")->at(0).toInteger(), 1);
    EXPECT_EQ(NSObjectJSON::objectForJSONObject("\"x\"")->asString(), "x");
    EXPECT_FALSE(NSObjectJSON::objectForJSONObject(""));
    EXPECT_FALSE(NSObjectJSON::objectForJSONObject("{"));
    // Validation accepts a dictionary but rejects a bare string and an array that holds raw data.
    EXPECT_TRUE(NSObjectJSON::isValidJSONObject(Value::dict()));
    EXPECT_FALSE(NSObjectJSON::isValidJSONObject(Value("text")));
    EXPECT_FALSE(NSObjectJSON::isValidJSONObject(Value(Value::Array {Value(Value::Data {})})));
}
