/*
 * Tests the click counter end to end against a local fixture server inside a temporary home. It
 * covers counts kept in a property-list file, upload of the stored counts as a POST form,
 * subtraction of only what was sent after an accepted answer, and the day-gap check on stored
 * dates. SetUp points the defaults at the fixture server, and uploads are driven by spinning the
 * main run loop until the counter reports that no upload is in flight.
 */
#include "Utilities/ClickCount.h"
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "kit/net/HttpClient.h"
#include "kit/sdk/AppSettings.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace {

// Reads the count file afresh and turns every entry into an integer; a missing file or one that is
// not a dictionary gives an empty map, which is how the tests assert that nothing is stored.
std::map<std::string, int64_t> storedCounts() {
    std::map<std::string, int64_t> counts;
    auto stored = PropertyList::readFile(ClickCount::countDataPath());
    if (stored && stored->isDict())
        for (const auto& [key, value] : stored->asDict())
            counts[key] = value.toInteger();
    return counts;
}

// Spins the main run loop until no upload is in flight and hands back runUntil's result, which
// callers assert to be true.
bool uploadEnds() {
    return RunLoop::main().runUntil([] { return !ClickCount::isUploading(); });
}

class ClickCountTests : public ::testing::Test {
protected:
    // Each test gets a fresh home and fresh defaults, so the count file and the upload date cannot
    // carry over; the server address is written after the reset, which would otherwise clear it.
    void SetUp() override {
        Sandbox::setHome(home.path());
        NSUserDefaults::resetStandardUserDefaults();
        ASSERT_TRUE(server.start());
        NSUserDefaults::standardUserDefaults()->setObject(
            Value(server.baseUrl()), ClickCount::kServerBaseUrlKey);
    }
    // The server stops before pending main-loop work drains, and defaults are reset only after
    // that work has run against this test's settings.
    void TearDown() override {
        server.stop();
        RunLoop::main().runUntilIdle();
        NSUserDefaults::resetStandardUserDefaults();
    }

    TempDir home;
    FixtureServer server;
};

TEST_F(ClickCountTests, CountsSurviveInTheFile) {
    EXPECT_FALSE(std::filesystem::exists(ClickCount::countDataPath()));
    // An empty id and ids holding ! or | are refused without creating the file; those two
    // characters delimit the upload's content field, as in 22201!2|22203!1|.
    ClickCount::increaseCountForStringIndex("");
    for (const char* refused : {"a!b", "pack|7", "!"})
        ClickCount::increaseCountForStringIndex(refused);
    EXPECT_FALSE(std::filesystem::exists(ClickCount::countDataPath()));

    ClickCount::increaseCountForIndex(22201);
    EXPECT_EQ(storedCounts(), (std::map<std::string, int64_t> {{"22201", 1}}));
    ClickCount::increaseCountForStringIndex("22201");
    ClickCount::increaseCountForStringIndex("022201"); // a different id
    ClickCount::increaseCountForStringIndex("th01_sticker3");
    // Nothing is kept in memory: what a new run reads is what the file says.
    EXPECT_EQ(
        storedCounts(), (std::map<std::string, int64_t> {{"022201", 1}, {"22201", 2}, {"th01_sticker3", 1}}));
    EXPECT_EQ(ClickCount::countDataPath(), Sandbox::home() / "Library/Preferences/CountData.plist");

    // A damaged file counts as empty and is replaced by the next count.
    std::ofstream(ClickCount::countDataPath()) << "not a property list";
    ClickCount::increaseCountForIndex(7);
    EXPECT_EQ(storedCounts(), (std::map<std::string, int64_t> {{"7", 1}}));
}

TEST_F(ClickCountTests, AcceptedUploadSubtractsOnlyWhatWasSent) {
    // The gate holds the server's answer until it is opened, so counts can be added while the
    // upload is in flight; the two 22201 clicks and one 22203 click go out as 22201!2|22203!1|.
    FixtureResponse ok = FixtureResponse::text("ok");
    ok.gate = std::make_shared<FixtureGate>();
    server.addRoute("/action.php", ok);
    ClickCount::increaseCountForIndex(22201);
    ClickCount::increaseCountForIndex(22201);
    ClickCount::increaseCountForIndex(22203);

    ClickCount::uploadClickCount();
    EXPECT_TRUE(ClickCount::isUploading());
    ClickCount::uploadClickCount(); // in flight: sends nothing
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return ok.gate->hasWaiter(); }));
    ClickCount::increaseCountForIndex(22201); // counted while the upload runs
    ClickCount::increaseCountForIndex(22204);
    ok.gate->open();
    ASSERT_TRUE(uploadEnds());

    const auto sent = server.requestsFor("/action.php");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    const auto fields = sent[0].formFields();
    EXPECT_EQ(fields.at("software"), "REDIV");
    EXPECT_EQ(fields.at("content"), "22201!2|22203!1|");
    // The accepted ok subtracts 2 from 22201's stored 3 and 1 from 22203's 1, so 22201 keeps 1 and
    // 22203 drops out, while 22204, counted during the upload, is untouched.
    EXPECT_EQ(storedCounts(), (std::map<std::string, int64_t> {{"22201", 1}, {"22204", 1}}));
    // An accepted upload records the upload date in defaults.
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey(ClickCount::kUploadDateKey).isDate());

    // The next accepted upload sends the rest and leaves no file behind.
    ok.gate->open();
    ClickCount::uploadClickCount();
    ASSERT_TRUE(uploadEnds());
    EXPECT_EQ(server.requestsFor("/action.php").back().formFields().at("content"), "22201!1|22204!1|");
    EXPECT_FALSE(std::filesystem::exists(ClickCount::countDataPath()));
}

TEST_F(ClickCountTests, OtherAnswersKeepTheCounts) {
    struct Case {
        const char* body;
        int status;
    } cases[] = {{"OK", 200}, {"ok\n", 200}, {" ok", 200}, {"ok", 201}, {"ok", 500}, {"ok", 404}};
    ClickCount::increaseCountForIndex(40301);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.body) + " " + std::to_string(c.status));
        server.addRoute("/action.php", FixtureResponse::text(c.body, c.status));
        ClickCount::uploadClickCount();
        ASSERT_TRUE(uploadEnds());
        EXPECT_EQ(storedCounts(), (std::map<std::string, int64_t> {{"40301", 1}}));
    }
    // Every case did reach the server, so the count stayed because of the answer and not because
    // nothing was sent.
    EXPECT_EQ(server.requestCount("/action.php"), std::size(cases));
    // Without an accepted answer the upload date stays unset.
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey(ClickCount::kUploadDateKey).isNull());

    server.stop(); // a network failure keeps them too
    ClickCount::uploadClickCount();
    ASSERT_TRUE(uploadEnds());
    EXPECT_EQ(storedCounts(), (std::map<std::string, int64_t> {{"40301", 1}}));
}

TEST_F(ClickCountTests, NothingStoredNothingSent) {
    server.addRoute("/action.php", FixtureResponse::text("ok"));
    // With no count file the upload returns at once without a request, so isUploading is already
    // false on the next line.
    ClickCount::uploadClickCount();
    EXPECT_FALSE(ClickCount::isUploading());

    // The real-time upload sends one click for the id directly, as 2220601!1|, and never writes it
    // to the count file.
    ClickCount::uploadClickCountRealTimeWithId(2220601);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.requestCount("/action.php") == 1; }));
    EXPECT_EQ(server.requests()[0].formFields().at("content"), "2220601!1|");
    // Waits for the transfer to finish and then for the main loop to drain, so any handling of the
    // answer is done before the file is checked.
    ASSERT_TRUE(RunLoop::main().runUntil([] { return HttpClient::shared().activeTransferCount() == 0; }));
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(ClickCount::countDataPath()));
}

TEST_F(ClickCountTests, NeedInvokeAfterTheGivenDays) {
    // A manual clock fixes the wall time so that day boundaries, at 86400 seconds a day, can be
    // hit exactly.
    ScopedManualClock clock;
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(Value(Value::Date {clock->wallNow() - 2 * 86400.0 - 1}), "LastPraise");
    defaults->setObject(Value("not a date"), "Text");
    // The stored date is two days and one second old, which is more than one day but not more than
    // three.
    EXPECT_TRUE(ClickCount::isNeedInvokeForKey("LastPraise", 1));
    EXPECT_FALSE(ClickCount::isNeedInvokeForKey("LastPraise", 3));
    defaults->setObject(Value(Value::Date {clock->wallNow() - 2 * 86400.0}), "LastPraise");
    EXPECT_FALSE(ClickCount::isNeedInvokeForKey("LastPraise", 2)); // exactly two days is not more
    clock->advance(1);
    EXPECT_TRUE(ClickCount::isNeedInvokeForKey("LastPraise", 2));
    // A missing key or a value that is not a date counts as due, but an empty key does not.
    EXPECT_TRUE(ClickCount::isNeedInvokeForKey("Missing", 1));
    EXPECT_TRUE(ClickCount::isNeedInvokeForKey("Text", 1));
    EXPECT_FALSE(ClickCount::isNeedInvokeForKey("", 1));
}

} // namespace

TEST_F(ClickCountTests, ServerAddressComesFromTheSettingsFile) {
    // Only the settings file names the server, as a person sets it up.
    NSUserDefaults::standardUserDefaults()->removeObjectForKey(ClickCount::kServerBaseUrlKey);
    const auto settings = AppSettings::userSettingsPath();
    std::filesystem::create_directories(settings.parent_path());
    Value::Dict values;
    values[ClickCount::kServerBaseUrlKey] = Value(server.baseUrl());
    ASSERT_TRUE(PropertyList::writeFile(settings, Value(values)));
    // Reload makes the settings file take effect; since the defaults key was removed, the request
    // reaching this server shows that the address came from the file.
    AppSettings::reload();
    server.addRoute("/action.php", FixtureResponse::text("ok"));

    ClickCount::increaseCountForIndex(22201);
    ClickCount::uploadClickCount();
    ASSERT_TRUE(uploadEnds());
    EXPECT_EQ(server.requestCount("/action.php"), 1u);
    EXPECT_FALSE(std::filesystem::exists(ClickCount::countDataPath()));

    // Removing the file and reloading again keeps this address out of later tests.
    std::filesystem::remove(settings);
    AppSettings::reload();
}
