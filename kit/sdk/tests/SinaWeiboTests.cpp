#include "kit/dispatch/Clock.h"
#include "kit/sdk/SDKIncomingURL.h"
#include "kit/sdk/SinaWeibo.h"
#include "kit/uikit/UIApplication.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records callbacks in order, so a test can compare the whole sequence at once, for example {"fail
// -1", "cancel", "fail 21301"}.
struct Recorder : SinaWeiboDelegate {
    std::vector<std::string> seen;
    void sinaweiboDidLogIn(SinaWeibo& sdk) override { seen.push_back("in " + sdk.userID()); }
    void sinaweiboLogInDidCancel(SinaWeibo&) override { seen.push_back("cancel"); }
    void sinaweiboLogInDidFailWithError(SinaWeibo&, const Error& error) override {
        seen.push_back("fail " + std::to_string(error.code));
    }
    void applicationDidFailedOpenSinaWeiBoClient() override { seen.push_back("no app"); }
};

class SinaWeiboTests : public ::testing::Test {
protected:
    void SetUp() override {
        // The shared instance keeps its login across tests, so each test starts logged out and
        // reconfigured.
        m_sdk.logOut();
        m_sdk.configure("1234567890", "", "http://cb.example/pexilo.php", "sinaweibosso.zepa");
        m_sdk.setDelegate(m_recorder);
    }
    void TearDown() override {
        UIApplication::sharedApplication().unregisterURLHandler(SinaWeibo::kAppScheme);
        m_sdk.setDelegate({});
        m_sdk.logOut();
    }
    /// Plays the Weibo app: keeps the request it is handed.
    void installWeiboApp() {
        UIApplication::sharedApplication().registerURLHandler(
            SinaWeibo::kAppScheme, [this](const std::string& url) {
                // Dereferences the parse result, so every URL the SDK opens here must parse.
                m_requests.push_back(*SDKIncomingURL::parse(url));
                return true;
            });
    }
    std::string answer(const std::string& fields) {
        return "sinaweibosso.zepa://login?state=" + m_requests.back().field("state") + "&" + fields;
    }

    // Tests move time by hand through this clock, for example with advance(101).
    ScopedManualClock m_clock;
    SinaWeibo& m_sdk = SinaWeibo::sharedInstance();
    std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
    std::vector<SDKIncomingURL> m_requests;
};

} // namespace

TEST_F(SinaWeiboTests, WithoutTheWeiboAppTheDelegateHearsSo) {
    m_sdk.logIn();
    EXPECT_EQ(m_recorder->seen, std::vector<std::string> {"no app"});
}

TEST_F(SinaWeiboTests, AnswerWithTheRequestsStateLogsInUntilItExpires) {
    installWeiboApp();
    m_sdk.logIn();
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_requests[0].field("client_id"), "1234567890");
    EXPECT_EQ(m_requests[0].field("state").size(), 32u);
    EXPECT_TRUE(m_sdk.handleOpenURL(answer("uid=42&access_token=tok&expires_in=100")));
    EXPECT_EQ(m_recorder->seen, std::vector<std::string> {"in 42"});

    // The second "in 42" comes from the still-valid token; no new request is opened.
    m_sdk.logIn(); // still valid: at once, without the app
    EXPECT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_recorder->seen.size(), 2u);

    // 101 seconds is one past expires_in=100, so the token has lapsed and the next logIn goes back
    // to the app.
    m_clock->advance(101);
    EXPECT_FALSE(m_sdk.isAuthValid());
    m_sdk.logIn();
    EXPECT_EQ(m_requests.size(), 2u);
}

TEST_F(SinaWeiboTests, ForgedStaleOrIncompleteAnswersDoNotLogIn) {
    installWeiboApp();
    // Has no state at all, so it matches no request and is refused.
    EXPECT_FALSE(m_sdk.handleOpenURL("sinaweibosso.zepa://login?uid=1&access_token=t&expires_in=9"));
    m_sdk.logIn();
    const auto forged
        = m_sdk.handleOpenURL("sinaweibosso.zepa://login?state=guess&uid=1&access_token=t&expires_in=9");
    ASSERT_FALSE(forged);
    EXPECT_NE(forged.error().message.find("no login this app asked for"), std::string::npos);
    EXPECT_TRUE(m_recorder->seen.empty());
    // The answer lacks access_token. handleOpenURL still returns true because the state matched,
    // but the delegate hears a failure with code -1 and no login results.
    EXPECT_TRUE(m_sdk.handleOpenURL(answer("uid=1&expires_in=9")));
    EXPECT_EQ(m_recorder->seen, std::vector<std::string> {"fail -1"});
    EXPECT_FALSE(m_sdk.isAuthValid());
    // The state is spent: a replay is refused.
    EXPECT_FALSE(m_sdk.handleOpenURL(answer("uid=1&access_token=t&expires_in=9")));
    EXPECT_EQ(m_recorder->seen.size(), 1u);

    m_sdk.logIn();
    // The test expects error_code 21330 to reach the delegate as a cancel, while 21301 arrives as
    // a failure carrying that code.
    EXPECT_TRUE(m_sdk.handleOpenURL(answer("error_code=21330")));
    m_sdk.logIn();
    EXPECT_TRUE(m_sdk.handleOpenURL(answer("error_code=21301&error=denied")));
    EXPECT_EQ(m_recorder->seen, (std::vector<std::string> {"fail -1", "cancel", "fail 21301"}));
}
