/*
 * Checks the click report that KouDaiUtil builds and sends, and the fixed words it gives app
 * types. The report test points the stored host at a local fixture server and sets the device-info
 * key through an AppSettings override. It then reads back the query of the single POST the server
 * saw. TearDown reloads AppSettings so the override does not carry into later tests.
 */
#include "Utilities/NSURL+QueryParameters.h"
#include "Utilities/UIDevice+Hardware.h"
#include "content/KouDaiUtil.h"
#include "content/tests/ContentTestSupport.h"
#include "engine/PXEncoder.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/sdk/AppSettings.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/QuietMainQueue.h"

class KouDaiUtilTests : public ContentTest {
protected:
    void TearDown() override {
        AppSettings::reload();
        ContentTest::TearDown();
    }
};

TEST_F(KouDaiUtilTests, TheClickReportCarriesTheEncipheredInstallId) {
    FixtureServer server;
    ASSERT_TRUE(server.start());
    server.addRoute(KouDaiUtil::kReportPath, FixtureResponse::text("ok"));
    NSUserDefaults::standardUserDefaults()->setObject(Value(server.baseUrl()), KouDaiUtil::kHostKey);

    // Without an 8-character key nothing is sent.
    AppSettings::setOverride(KouDaiUtil::kDeviceInfoKeySetting, Value("short"));
    // The five-character key yields an empty URL, so no report is built for this app type and
    // position.
    EXPECT_EQ(KouDaiUtil::reportUrl(1, 1), "");

    const std::string key = "k3y-8chr";
    AppSettings::setOverride(KouDaiUtil::kDeviceInfoKeySetting, Value(key));
    KouDaiUtil::sendUserInfoForApp(1, 3);
    // The send is asynchronous, so the main run loop is pumped until the server has counted
    // exactly one request on the report path.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.requestCount(KouDaiUtil::kReportPath) == 1; }));
    const FixtureRequest request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_TRUE(request.body.empty());
    const std::string id = *UIDeviceHardware::minimacaddress();
    std::map<std::string, std::string> query;
    for (const auto& [name, value] : NSURLQueryParameters::parametersDictionaryFromQuery(request.target))
        query[name] = value.asString();
    // The expected info is the DES encipherment of "m=<id>&i=<id>" under the 8 key bytes, with the
    // same install id twice. App type 1 gives "vobelo", and position 3 is sent as text.
    EXPECT_EQ(query,
        (std::map<std::string, std::string> {{"app", "vobelo"}, {"pos", "3"},
            {"info",
                PXEncoder::DESEncipherString(
                    "m=" + id + "&i=" + id, reinterpret_cast<const uint8_t*>(key.data()))}}));
    settleWorkers(); // the answer to the report, counted by the server before it is sent
    server.stop();
}

TEST_F(KouDaiUtilTests, AppTypesHaveTheirWords) {
    EXPECT_EQ(KouDaiUtil::appWordForType(1), "vobelo");
    EXPECT_EQ(KouDaiUtil::appWordForType(2), "sabiro");
    EXPECT_EQ(KouDaiUtil::appWordForType(3), "lumira");
    EXPECT_EQ(KouDaiUtil::appWordForType(0), "app");
    EXPECT_EQ(KouDaiUtil::appscheme(), "ishopping2");
}
