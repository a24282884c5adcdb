/*
 * Tests AWApi, the wallet-app SDK. Each test points the sandbox home at a fresh temporary folder
 * and reloads the settings, so installed overrides and outbox files start empty. WalletListener
 * records what the delegate hears. WalletAppPeer builds request URLs and archives and reads back
 * what reached the wallet app. The tests cover dispatch by class, the archive layout of answers,
 * the installed setting and how an incoming request turns it on for the run, refusal of malformed
 * URLs, the Base64 rules and the description strings.
 */
#include "kit/sdk/AWApi.h"

#include "kit/foundation/Base64.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Sandbox.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/SDKOutbox.h"
#include "kit/uikit/UIApplication.h"
#include "tests/support/TempDir.h"
#include "tests/support/WalletAppPeer.h"

#include <gtest/gtest.h>

namespace {

// Records each call as a kind plus a number: the request type or the response errCode, prefixed
// "emotion-" when dynamic_cast finds the GetEmotion subclass.
struct WalletListener : AWApiDelegate {
    std::vector<std::string> seen;
    void onReq(const AWBaseReq& request) override {
        const bool emotion = dynamic_cast<const GetEmotionFromAWReq*>(&request) != nullptr;
        seen.push_back((emotion ? "emotion-req " : "req ") + std::to_string(request.type));
    }
    void onResp(const AWBaseResp& response) override {
        const bool emotion = dynamic_cast<const GetEmotionFromAWResp*>(&response) != nullptr;
        seen.push_back((emotion ? "emotion-resp " : "resp ") + std::to_string(response.errCode));
    }
};

// Everything after the first '?'. With no '?', find gives npos and npos + 1 wraps to 0, so the
// whole string comes back.
std::string payloadOf(const std::string& url) {
    return url.substr(url.find('?') + 1);
}

class AWApiTests : public ::testing::Test {
protected:
    void SetUp() override {
        Sandbox::setHome(m_dir.path());
        AppSettings::reload();
        UIApplication::sharedApplication().resetForTesting();
    }
    void TearDown() override {
        AppSettings::reload();
        UIApplication::sharedApplication().resetForTesting();
    }
    TempDir m_dir;
    WalletListener m_listener;
};

} // namespace

TEST_F(AWApiTests, WalletRequestsReachTheDelegateAsTheirClass) {
    // The default archive class decodes as GetEmotionFromAWReq ("emotion-req 1"), while one
    // archived as plain AWBaseReq is heard as "req 2".
    EXPECT_TRUE(AWApi::handleOpenURL(WalletAppPeer::requestURL(1), m_listener));
    EXPECT_TRUE(AWApi::handleOpenURL(WalletAppPeer::requestURL(2, "AWBaseReq"), m_listener));
    // Any path that begins with "/req" is a request.
    const std::string longer = "zepa.alipay://aw/request?" + payloadOf(WalletAppPeer::requestURL(3));
    EXPECT_TRUE(AWApi::handleOpenURL(longer, m_listener));
    EXPECT_EQ(m_listener.seen, (std::vector<std::string> {"emotion-req 1", "req 2", "emotion-req 3"}));
}

TEST_F(AWApiTests, AnswerReachesTheWalletAppInItsArchiveLayout) {
    WalletAppPeer wallet;
    GetEmotionFromAWResp response;
    response.imageObject = std::make_shared<AWImageObject>();
    response.imageObject->imageData = std::vector<uint8_t> {'G', 'I', 'F', '8', '9', 'a'};
    response.imageObject->mimeType = "image/gif";
    ASSERT_TRUE(AWApi::sendResp(&response));
    ASSERT_EQ(wallet.received().size(), 1u);
    EXPECT_TRUE(wallet.received()[0].starts_with("aw://zepa.alipay/resp?"));
    auto object = wallet.lastObject();
    ASSERT_TRUE(object);
    // The archive names the class chain from the most derived class up to NSObject.
    EXPECT_EQ(object->classes, (std::vector<std::string> {"GetEmotionFromAWResp", "AWBaseResp", "NSObject"}));
    EXPECT_EQ(object->fields["errCode"], Value(0));
    EXPECT_EQ(object->fields["type"], Value(0));
    EXPECT_FALSE(object->fields.find("text")); // nil fields are not written
    const Value& image = object->fields["imageObject"];
    EXPECT_EQ(image["$class"].asString(), "AWImageObject");
    EXPECT_EQ(image["mimeType"].asString(), "image/gif");
    EXPECT_EQ(image["imageData"].asData(), *response.imageObject->imageData);

    // Our own reader takes it back too.
    WalletListener back;
    EXPECT_TRUE(AWApi::handleOpenURL("zepa.alipay://aw/resp?" + payloadOf(wallet.received()[0]), back));
    EXPECT_EQ(back.seen, (std::vector<std::string> {"emotion-resp 0"}));

    // Handing control back with no object still sends an archive, of nothing.
    ASSERT_TRUE(AWApi::sendReq(nullptr));
    EXPECT_EQ(wallet.lastPath(), "/req");
    EXPECT_FALSE(payloadOf(wallet.received().back()).empty());
    EXPECT_FALSE(wallet.lastObject());
}

// Without the installed setting an answer is refused. A request whose payload is no archive leaves
// the setting off, while a valid request turns it on until the settings are reloaded.
TEST_F(AWApiTests, AWalletAppThatAskedIsAnsweredWithoutTheInstalledSwitch) {
    GetEmotionFromAWResp answer;
    EXPECT_FALSE(AWApi::sendResp(&answer));
    // A payload that does not read is no sign of the wallet app.
    EXPECT_FALSE(AWApi::handleOpenURL("zepa.alipay://aw/req?bm90IGFuIGFyY2hpdmU=", m_listener));
    EXPECT_FALSE(AWApi::sendResp(&answer));

    ASSERT_TRUE(AWApi::handleOpenURL(WalletAppPeer::requestURL(2), m_listener));
    ASSERT_TRUE(AWApi::sendResp(&answer));
    ASSERT_TRUE(AWApi::sendReq(nullptr));
    // The answer and the null request are the outbox's first and second entries, each holding the
    // wallet link it would have opened.
    for (const char* file : {"1-wallet.json", "2-wallet.json"}) {
        auto json = JSON::parse(FileUtil::readTextFile(SDKOutbox::folder() / file).valueOr(""));
        ASSERT_TRUE(json) << file;
        EXPECT_TRUE((*json)["url"].asString().starts_with("aw://zepa.alipay/")) << file;
    }
    // Only for this run: the settings read again forget it.
    AppSettings::reload();
    EXPECT_FALSE(AWApi::sendResp(&answer));
}

TEST_F(AWApiTests, WithoutTheWalletAppSendingFailsOrGoesToTheOutbox) {
    AWBaseReq request;
    EXPECT_FALSE(AWApi::sendReq(&request));
    // No WalletAppPeer exists in this test, so once the override marks the app installed, the
    // request lands in the outbox as its first file.
    AppSettings::setOverride(AWApi::kInstalledSetting, Value(true));
    ASSERT_TRUE(AWApi::sendReq(&request));
    auto json = JSON::parse(*FileUtil::readTextFile(SDKOutbox::folder() / "1-wallet.json"));
    ASSERT_TRUE(json);
    EXPECT_TRUE((*json)["url"].asString().starts_with("aw://zepa.alipay/req?"));
}

TEST_F(AWApiTests, HostileURLsAreRefusedBeforeTheDelegate) {
    const std::string request = payloadOf(WalletAppPeer::requestURL(1));
    // An encoded empty response gives a well-formed answer payload for the cases that put it on
    // the wrong path.
    const std::string response = AWApi::encode(std::make_shared<GetEmotionFromAWResp>().get());
    // The text percent-escaped on the way ("Y" as "%59"): the escape is not undone, so its
    // digits count as Base64 and the bytes are no archive.
    const std::string escaped = "%59" + request.substr(1);
    // Each case must be refused without reaching the delegate. They include a "type" stored as a
    // string instead of a number, and a payload four characters longer than kMaxIncomingPayload.
    const std::string cases[] = {
        "zepa.alipay://AW/req?" + request, // host compared exactly
        "zepa.alipay://elsewhere/req?" + request,
        "zepa.alipay://aw/other?" + request,
        "zepa.alipay://aw/resp/more?" + response, // the response path is exact
        "zepa.alipay://aw/req?" + response, // an answer where a request belongs
        "zepa.alipay://aw/resp?" + request, // and the other way round
        "zepa.alipay://aw/req?" + escaped,
        "zepa.alipay://aw/req?",
        "zepa.alipay://aw/req",
        "zepa.alipay://aw/req?AAAA",
        "zepa.alipay://aw/req?" + payloadOf(WalletAppPeer::requestURL(1, "NSDictionary")),
        "zepa.alipay://aw/req?"
            + WalletAppPeer::archive(
                "GetEmotionFromAWReq", {"AWBaseReq", "NSObject"}, {{"type", Value("1")}}),
        "zepa.alipay://aw/req?" + std::string(AWApi::kMaxIncomingPayload + 4, 'A'),
        "not a url",
    };
    // Failure messages show only the first 60 characters, since one case is longer than the
    // payload limit.
    for (const auto& url : cases)
        EXPECT_FALSE(AWApi::handleOpenURL(url, m_listener)) << url.substr(0, 60);
    EXPECT_TRUE(m_listener.seen.empty());
}

TEST_F(AWApiTests, Base64FollowsTheWalletAppsRules) {
    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"", ""}, {"TWFu", "Man"}, {"TWE=", "Ma"}, {"TQ==", "M"},
        {"TWE", "Ma"}, // three pending characters give two bytes
        {"TQ", "M"}, // two give one
        {"T!W\nF u", "Man"}, // characters outside the alphabet are skipped
        {"TQ==TWFu", "M"}, // the first "=" ends the text
        {"TWFu%2F", "Man\xd8"}, // a percent escape is not undone: its digits count
    };
    // Worked case "TWFu%2F": '%' is skipped, and "TWFu" gives "Man". '2' is 54 (110110) and 'F' is
    // 5 (000101), so the two leftover characters give one byte, 11011000, which is 0xd8.
    for (const auto& c : cases) {
        const auto bytes = AWApi::base64Decode(c.text);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << c.text;
    }
    EXPECT_EQ(AWApi::base64Encode(std::vector<uint8_t> {'M', 'a'}), "TWE=");
    EXPECT_EQ(AWApi::base64Encode({}), "");
}

TEST_F(AWApiTests, DescriptionsNameTypesAndFields) {
    GetEmotionFromAWReq request;
    request.type = 2;
    // Type 2 is named ChooseEmotion, and an unknown type such as 7 reads Undefined.
    EXPECT_EQ(request.description(), "<GetEmotionFromAWReq>, type = 2(ChooseEmotion)");
    request.type = 7;
    EXPECT_EQ(request.description(), "<GetEmotionFromAWReq>, type = 7(Undefined)");
    GetEmotionFromAWResp response;
    response.imageObject = std::make_shared<AWImageObject>();
    response.imageObject->imageData = std::vector<uint8_t>(5);
    // Unset strings print as (null), and the image data is shown only by its length.
    EXPECT_EQ(response.description(),
        "<GetEmotionFromAWResp>, errCode = 0, errStr = (null), type = 0, text = (null), imageObject = "
        "<AWImageObject>, mimeType = (null), imageUrl = (null), imageData.length = 5");
}
