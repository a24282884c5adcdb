// A login's lifetime as each network gives it ("expires_in"), through the client's own login and
// the user-information request that stores it: a usable lifetime is kept (cut to the longest the
// app keeps), an unusable one fails the login with the client's failure text and stores nothing.

#include "kit/dispatch/Clock.h"
#include "kit/sdk/SDKIncomingURL.h"
#include "kit/sdk/SecureStore.h"
#include "sharing/PXShareClientRenRen.h"
#include "sharing/PXShareClientSina.h"
#include "sharing/PXShareToTencentClient.h"
#include "sharing/tests/SharingTestSupport.h"
#include "tests/support/TempDir.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>

namespace {

using Endpoint = SocialNetworkFixture::Endpoint;
// Set as the Tencent client's web redirect in SetUp; the test's redirects are built on this
// address.
constexpr const char* kLifetimeQQLoginPage = "http://qq.example/moc2/success.jsp";
// Set as the RenRen redirect address in SetUp.
constexpr const char* kLifetimeRenRenRedirect = "http://widget.example/callback.html";
// Five 365-day years in seconds, 157,680,000; a longer lifetime is expected to be stored cut down
// to this.
constexpr double kLongestLifetime = 5 * 365 * 24 * 3600.0;

// Logs every login and user-information answer in the order it arrives, so a test can tell which
// came first and with what failure text; a login failure with no error logs an empty text after
// its label.
struct LifetimeListener : PXShareBaseClientLoginDelegate, PXShareBaseClientUserInfoDelegate {
    std::vector<std::string> seen;
    void loginSuccessWithClient(PXShareBaseClient&, const Value&) override { seen.push_back("login"); }
    void loginFailedWithClient(PXShareBaseClient&, const std::optional<PXShareError>& error) override {
        seen.push_back("login-failed " + (error ? error->domain : ""));
    }
    void getUserInfoSuccessWithClient(PXShareBaseClient&, const Value&) override { seen.push_back("user"); }
    void getUserInfoFailWithClient(PXShareBaseClient&, const PXShareError& error) override {
        seen.push_back("user-failed " + error.domain);
    }
};

// One way a network may state a lifetime, given both as a JSON member and as a redirect field,
// together with the lifetime the stored login should end up having.
struct Lifetime {
    const char* json; // the "expires_in" member as JSON, empty for none
    const char* text; // the same as a redirect's field
    std::optional<double> kept; // seconds the stored login lasts; nothing for a refused login
};

// Every way a network may say how long a login lasts.
const Lifetime kLifetimes[] = {
    {R"("expires_in":3600)", "3600", 3600},
    {R"("expires_in":"7200")", "7200", 7200},
    {R"("expires_in":1e20)", "1e20", kLongestLifetime},
    {R"("expires_in":1e308)", "1e308", kLongestLifetime},
    {R"("expires_in":-5)", "-5", std::nullopt},
    {R"("expires_in":0)", "0", std::nullopt},
    {"", "", std::nullopt},
    {R"("expires_in":"soon")", "soon", std::nullopt},
    {R"("expires_in":"nan")", "nan", std::nullopt},
    {R"("expires_in":"inf")", "inf", std::nullopt},
    {R"("expires_in":"3600s")", "3600s", std::nullopt},
    {R"("expires_in":null)", "", std::nullopt},
};

// Returns the member with a leading comma so it can follow an earlier member, or nothing; the 3600
// row turns the Sina answer into {"uid":"42","access_token":"tok","expires_in":3600}.
std::string expiresInMember(const Lifetime& lifetime) {
    return *lifetime.json ? std::string(",") + lifetime.json : std::string();
}

class LoginLifetimeTests : public SharingTest {
protected:
    // Both redirect addresses are overridden before any client builds its login page, so the
    // redirects the tests build match them.
    void SetUp() override {
        SharingTest::SetUp();
        AppSettings::setOverride(PXShareToTencentClient::kWebRedirectKey, Value(kLifetimeQQLoginPage));
        AppSettings::setOverride(PXShareClientRenRen::kRedirectURIKey, Value(kLifetimeRenRenRedirect));
    }
    void TearDown() override {
        // The Sina login lives in the shared store, so it is cleared here and does not carry into
        // the next test.
        PXShareClientSina::clientFromType(kShareClientTypeSina)->cleanAuthentication();
        SharingTest::TearDown();
    }

    // One listener takes both delegate roles; the caller keeps the returned pointer alive while
    // the client answers.
    std::shared_ptr<LifetimeListener> listenTo(PXShareBaseClient& client) {
        auto listener = std::make_shared<LifetimeListener>();
        client.setLoginDelegate(listener);
        client.setUserInfoDelgate(listener);
        return listener;
    }
    // The login's first answer, then the stored login once the account is read.
    std::string finish(PXShareBaseClient& client, LifetimeListener& listener) {
        // If the first answer is missing or is not a success, its label, or an empty string after
        // a timeout, is returned at once and no account is read. After a success it waits for the
        // account answer as well, so the store has settled before the caller reads it.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return !listener.seen.empty(); }));
        if (listener.seen.empty() || listener.seen[0] != "login")
            return listener.seen.empty() ? "" : listener.seen[0];
        client.getCurrentUserInfo();
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return listener.seen.size() >= 2; }));
        return listener.seen[0];
    }
    static std::optional<double> storedLifetime(const char* key) {
        const Value stored = SecureStore::shared().objectForKey(key);
        if (!stored.isDate()) return std::nullopt;
        // The manual clock stands still, so this difference is the lifetime as stored, up to
        // rounding; a missing key, or a value that is not a date, gives nothing.
        return stored.asDate().secondsSince1970 - Clock::current().wallNow();
    }

    // Freezes time, so a stored expiry and the now it is measured against agree.
    ScopedManualClock m_clock;
};

} // namespace

TEST_F(LoginLifetimeTests, SinaKeepsOnlyALoginWithAUsableLifetime) {
    auto client = PXShareClientSina::clientFromType(kShareClientTypeSina);
    for (const Lifetime& lifetime : kLifetimes) {
        // The login is cleared before each row, so a login kept by the previous row cannot pass
        // for this one.
        client->cleanAuthentication();
        auto listener = listenTo(*client);
        m_networks.answer(Endpoint::SinaAccessToken,
            FixtureResponse::json(R"({"uid":"42","access_token":"tok")" + expiresInMember(lifetime) + "}"));
        client->requestAccessTokenWith("code");
        const std::string outcome = finish(*client, *listener);
        const auto kept = storedLifetime(PXShareClientSina::kExpiryKey);
        // A usable lifetime must yield a login, a stored expiry within a second of the expected
        // lifetime, and the token. Anything else must fail with the client's failure text and
        // leave neither an expiry nor a token behind.
        if (lifetime.kept) {
            EXPECT_EQ(outcome, "login") << lifetime.json;
            ASSERT_TRUE(kept) << lifetime.json;
            EXPECT_NEAR(*kept, *lifetime.kept, 1) << lifetime.json;
            EXPECT_EQ(SecureStore::shared().stringForKey(PXShareClientSina::kTokenKey), "tok");
        } else {
            EXPECT_EQ(outcome, "login-failed 服务器错误或超时！") << lifetime.json;
            EXPECT_FALSE(kept) << lifetime.json;
            EXPECT_FALSE(SecureStore::shared().stringForKey(PXShareClientSina::kTokenKey)) << lifetime.json;
            EXPECT_FALSE(client->isAuthorized()) << lifetime.json;
        }
    }
}

TEST_F(LoginLifetimeTests, TencentKeepsOnlyALoginWithAUsableLifetime) {
    for (const Lifetime& lifetime : kLifetimes) {
        // Both keys are removed on each row, so no row inherits a token or an expiry from the one
        // before it.
        SecureStore::shared().removeObjectForKey(PXShareToTencentClient::kExpiryKey).hasValue();
        SecureStore::shared().removeObjectForKey(PXShareToTencentClient::kTokenKey).hasValue();
        auto client = std::static_pointer_cast<PXShareToTencentClient>(
            PXShareBaseClient::clientFromType(kShareClientTypeQzone));
        auto listener = listenTo(*client);
        // The client's own login page is parsed for its state field, which the redirect below
        // echoes back.
        auto page = SDKIncomingURL::parse(client->oauthURLRequest());
        ASSERT_TRUE(page);
        std::string redirect = std::string(kLifetimeQQLoginPage) + "#access_token=web-tok";
        // The lifetime travels in the fragment after #, as expires_in=<text>; rows with empty
        // text, including the JSON null row, send no lifetime at all.
        if (*lifetime.text) redirect += std::string("&expires_in=") + lifetime.text;
        EXPECT_TRUE(client->handleOAuthRedirect(redirect + "&state=" + page->field("state")));
        const std::string outcome = finish(*client, *listener);
        const auto kept = storedLifetime(PXShareToTencentClient::kExpiryKey);
        if (lifetime.kept) {
            EXPECT_EQ(outcome, "login") << lifetime.text;
            ASSERT_TRUE(kept) << lifetime.text;
            EXPECT_NEAR(*kept, *lifetime.kept, 1) << lifetime.text;
            EXPECT_TRUE(client->isAuthorized()) << lifetime.text;
        } else {
            EXPECT_EQ(outcome, "login-failed 登录失败，请稍后再试！") << lifetime.text;
            EXPECT_FALSE(kept) << lifetime.text;
            EXPECT_FALSE(SecureStore::shared().stringForKey(PXShareToTencentClient::kTokenKey))
                << lifetime.text;
            EXPECT_FALSE(client->isAuthorized()) << lifetime.text;
        }
    }
}

TEST_F(LoginLifetimeTests, TencentStoredLoginWithoutAnExpiryIsNoLogin) {
    auto& store = SecureStore::shared();
    // A token, an open id and a name are stored, with no expiry.
    ASSERT_TRUE(store.setObject(Value("qq-token"), PXShareToTencentClient::kTokenKey));
    ASSERT_TRUE(store.setObject(Value("OID"), PXShareToTencentClient::kOpenIdKey));
    ASSERT_TRUE(store.setObject(Value("小企鹅"), PXShareToTencentClient::kUserNameKey));
    auto client = std::static_pointer_cast<PXShareToTencentClient>(
        PXShareBaseClient::clientFromType(kShareClientTypeQzone));
    client->setActOn(0);
    EXPECT_FALSE(client->isAuthorized());
    // Nor is one missing its expiry stored.
    client->setExpirationDate(0);
    client->saveAuthentication();
    EXPECT_FALSE(store.objectForKey(PXShareToTencentClient::kExpiryKey).isDate());
}

TEST_F(LoginLifetimeTests, RenRenKeepsOnlyALoginWithAUsableLifetimeAndAccount) {
    struct Account {
        const char* user; // the "user" member's "id"
        const char* kept; // the account id kept, nothing for a refused login
    };
    // Only a number or a numeric string is taken as the account id, and it is stored as the text
    // 77; array, null, object, empty-string and boolean ids all fail the login.
    const Account accounts[] = {{"77", "77"}, {R"("77")", "77"}, {"[77]", nullptr}, {"null", nullptr},
        {R"({"n":77})", nullptr}, {R"("")", nullptr}, {"true", nullptr}};
    auto tryLogin = [&](const std::string& answer) {
        // Each attempt builds a new client and clears any stored login first.
        auto client = PXShareClientRenRen::create();
        client->cleanAuthentication();
        auto listener = listenTo(*client);
        m_networks.answer(Endpoint::RenRenSessionKey, FixtureResponse::json(answer));
        client->loginWithAccessToken("oauth-t");
        // The manual clock never moves by itself, so it is moved forward by the client's
        // session-key delay before the test waits for the answer.
        m_clock->advance(PXShareClientRenRen::kSessionKeyDelay);
        return std::pair(client, finish(*client, *listener));
    };
    for (const Lifetime& lifetime : kLifetimes) {
        auto [client, outcome] = tryLogin(
            R"({"renren_token":{"session_key":"sk")" + expiresInMember(lifetime) + R"(},"user":{"id":77}})");
        const auto kept = storedLifetime(PXShareClientRenRen::kExpiresKey);
        if (lifetime.kept) {
            EXPECT_EQ(outcome, "login") << lifetime.json;
            ASSERT_TRUE(kept) << lifetime.json;
            EXPECT_NEAR(*kept, *lifetime.kept, 1) << lifetime.json;
        } else {
            EXPECT_EQ(outcome, "login-failed 抱歉，人人网服务器连接超时，请重试") << lifetime.json;
            EXPECT_FALSE(kept) << lifetime.json;
            EXPECT_FALSE(SecureStore::shared().stringForKey(PXShareClientRenRen::kSessionKeyKey));
        }
    }
    for (const Account& account : accounts) {
        auto [client, outcome]
            = tryLogin(std::string(R"({"renren_token":{"session_key":"sk","expires_in":3600},"user":{"id":)")
                + account.user + "}}");
        if (account.kept) {
            EXPECT_EQ(outcome, "login") << account.user;
            EXPECT_EQ(SecureStore::shared().stringForKey(PXShareClientRenRen::kUidKey), account.kept);
            EXPECT_TRUE(client->isAuthorized()) << account.user;
        } else {
            EXPECT_EQ(outcome, "login-failed 抱歉，人人网服务器连接超时，请重试") << account.user;
            EXPECT_FALSE(SecureStore::shared().stringForKey(PXShareClientRenRen::kUidKey)) << account.user;
            EXPECT_FALSE(client->isAuthorized()) << account.user;
        }
    }
}

namespace {

// The credential store's file written by hand, as a binary property list of one dictionary of
// ASCII texts, so that it can hold what the store itself never writes (a date that is not a
// number, infinite, or year 1).
std::string bigEndian(uint64_t value, int bytes) {
    // Writes the low `bytes` bytes of value, most significant first; bigEndian(258, 2) gives the
    // bytes 0x01 0x02.
    std::string out;
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xff);
    return out;
}

std::string textObject(const std::string& text) {
    // An ASCII string object. Below 15 characters the length fits in the marker's low nibble as
    // 0x50 | length. Longer texts use 0x5F, then a one-byte integer marker 0x10, then the length
    // in one byte, so a text must stay under 256 characters.
    if (text.size() < 15) return static_cast<char>(0x50 | text.size()) + text;
    return std::string("\x5f\x10", 2) + static_cast<char>(text.size()) + text;
}

/// 0x23 a real number, 0x33 a date (seconds since 2001).
std::string numberObject(char marker, double value) {
    uint64_t bits = 0;
    // The double's bits are copied unchanged, so NaN and the infinities are written as they are,
    // big-endian after the one-byte marker.
    std::memcpy(&bits, &value, sizeof bits);
    return marker + bigEndian(bits, 8);
}

std::string binaryPlist(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Object 0 holds the dictionary's place until its key and value objects are numbered: keys
    // take references 1 to n and values n+1 to 2n, each reference one byte.
    std::vector<std::string> objects {""};
    // The entry count sits in the marker's low nibble, so a dictionary holds at most 15 entries;
    // storedLogins passes 9 or 12.
    std::string dict(1, static_cast<char>(0xd0 | entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        dict += static_cast<char>(1 + i);
        objects.push_back(textObject(entries[i].first));
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        dict += static_cast<char>(1 + entries.size() + i);
        objects.push_back(entries[i].second);
    }
    objects[0] = dict;
    std::string file = "bplist00";
    std::string offsets;
    for (const auto& object : objects) {
        // Each object's start is recorded as a 2-byte offset from the start of the file, so the
        // whole file must stay below 65,536 bytes.
        offsets += bigEndian(file.size(), 2);
        file += object;
    }
    const size_t table = file.size();
    // The trailer holds 6 unused bytes, an offset size of 2, a reference size of 1, the object
    // count, top object 0, and the position of the offset table; 12 entries make 25 objects.
    return file + offsets + std::string(6, '\0') + '\x02' + '\x01' + bigEndian(objects.size(), 8)
        + bigEndian(0, 8) + bigEndian(table, 8);
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file byte for byte, with no newline translation.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Every client's login, with `expiry` (an encoded object, empty for none) as its expiry.
std::string storedLogins(const std::string& expiry) {
    // Nine text entries give each of the three clients a token and an account; a given expiry
    // object is added under every client's expiry key.
    std::vector<std::pair<std::string, std::string>> entries {
        {PXShareClientSina::kUserIdKey, textObject("42")},
        {PXShareClientSina::kTokenKey, textObject("sina-token")},
        {PXShareClientSina::kScreenNameKey, textObject("xiaoming")},
        {PXShareToTencentClient::kTokenKey, textObject("qq-token")},
        {PXShareToTencentClient::kOpenIdKey, textObject("OID")},
        {PXShareToTencentClient::kUserNameKey, textObject("penguin")},
        {PXShareClientRenRen::kUidKey, textObject("77")},
        {PXShareClientRenRen::kSessionKeyKey, textObject("sk")},
        {PXShareClientRenRen::kScreenNameKey, textObject("renren")}};
    if (!expiry.empty())
        for (const char* key : {PXShareClientSina::kExpiryKey, PXShareToTencentClient::kExpiryKey,
                 PXShareClientRenRen::kExpiresKey})
            entries.emplace_back(key, expiry);
    return binaryPlist(entries);
}

} // namespace

TEST_F(LoginLifetimeTests, AStoredLoginWhoseExpiryIsNoUsableDateIsGoneForEveryClient) {
    // Seconds from 1970 to 2001, the epoch of property-list dates; date() shifts a 1970-based time
    // by this amount.
    constexpr double kSince2001 = 978307200.0;
    // The manual clock's time, the same for every case; "ahead" and "ago" are measured from it.
    const double now = m_clock->wallNow();
    const auto date
        = [&](double secondsSince1970) { return numberObject('\x33', secondsSince1970 - kSince2001); };
    // Only a date an hour ahead and within the longest lifetime keeps the Tencent and RenRen
    // logins, and the Sina client also keeps a login with no expiry at all. A past date, now
    // itself, a non-finite date, text, a plain real, or a date past now plus the longest lifetime
    // each counts as no login.
    const struct {
        const char* name;
        std::string stored;
        bool live;
        bool liveForSina; // a login of an earlier version stored without an expiry lasts there
    } cases[] = {
        {"an hour ahead", storedLogins(date(now + 3600)), true, true},
        {"an hour ago", storedLogins(date(now - 3600)), false, false},
        {"now", storedLogins(date(now)), false, false},
        {"not a number", storedLogins(date(std::nan(""))), false, false},
        {"minus infinity", storedLogins(date(-HUGE_VAL)), false, false},
        {"infinity", storedLogins(date(HUGE_VAL)), false, false},
        {"zero", storedLogins(date(0)), false, false},
        {"before 1970", storedLogins(date(-3600)), false, false},
        {"year 1", storedLogins(date(-62135596800.0)), false, false},
        {"past the longest lifetime", storedLogins(date(now + kLongestLifetime + 3600)), false, false},
        {"text", storedLogins(textObject("2031-01-01")), false, false},
        {"a number, not a date", storedLogins(numberObject('\x23', now + 3600)), false, false},
        {"none", storedLogins(""), false, true},
        {"the file of the fault",
            fileText(testDataDir() / "malformed" / "credentials-login-expiry-not-a-number.plist"), false,
            false},
    };
    // The store's file is written by hand, so its folder is created first.
    const auto file = SecureStore::filePath();
    std::filesystem::create_directories(file.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the whole file, cutting off whatever the previous case wrote.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.stored;
        // Reading the Sina token first shows that the store took this file's contents, so a
        // refused login comes from the expiry alone.
        ASSERT_EQ(SecureStore::shared().stringForKey(PXShareClientSina::kTokenKey), "sina-token");
        EXPECT_EQ(PXShareClientSina::clientFromType(kShareClientTypeSina)->isAuthorized(), c.liveForSina);
        auto tencent = std::static_pointer_cast<PXShareToTencentClient>(
            PXShareBaseClient::clientFromType(kShareClientTypeQzone));
        tencent->setActOn(0);
        EXPECT_EQ(tencent->isAuthorized(), c.live);
        // A new RenRen client reads the same stored entries.
        EXPECT_EQ(PXShareClientRenRen::create()->isAuthorized(), c.live);
    }
}
