/*
 * Exercises PXNetWorking and Net_Interface against a local FixtureServer, with the sandbox home
 * redirected to a temporary directory for each test. Each asynchronous call gets a Reply's
 * completion block. The test then spins the main run loop until that block fires, so answers are
 * checked only after they have been delivered on the main queue. Downloads that must stop part-way
 * use server handlers whose first answer is held by a FixtureGate or cut short, while later
 * answers honour Range. That lets the tests drive cancel, pause and resume in a fixed order. After
 * opening a gate, tests wait for HttpClient to report no active transfers and drain the run loop
 * before asserting that nothing was reported.
 */
#include "Utilities/Net_Interface.h"
#include "Utilities/PXNetWorking.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Sandbox.h"
#include "kit/net/HttpClient.h"
#include "kit/net/Reachability.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <iterator>

namespace {

// Reads in binary mode so the bytes compare exactly with the content the server sent.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Builds content whose bytes vary with position, so a misplaced or repeated range changes the
// file. For example, i = 0 gives 'A', i = 1 gives 'N', i = 96 gives 'A' and i = 97 gives 'O',
// because the i / 97 term shifts the alternating pattern every 97 bytes.
std::string patterned(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('A' + (i * 13 + i / 97) % 26);
    return bytes;
}

/// What one completion block reported.
struct Reply {
    // Set only by the block; wait() polls it, and tests that expect silence check it is still
    // false after draining the run loop.
    bool called {false};
    bool success {false};
    Value result;
    std::optional<Error> error;
    // Captured inside the block itself, so it reflects the thread the answer was delivered on.
    bool onMainThread {false};

    // The block captures this, so the Reply has to outlive any call that could still fire it.
    PXNetWorkingCompleteBlock block() {
        return [this](bool ok, const Value& value, const std::optional<Error>& failure) {
            called = true;
            success = ok;
            result = value;
            error = failure;
            onMainThread = DispatchQueue::isMainThread();
        };
    }
    // Tests wrap this in ASSERT_TRUE, so an answer that never arrives stops the test instead of
    // leaving default fields to be compared.
    bool wait() {
        return RunLoop::main().runUntil([this] { return called; });
    }
};

// Used after a gate opens: a cancelled or paused transfer may still be finishing on the client,
// and checks for silence are only meaningful once the count reaches zero.
bool transfersEnd() {
    return RunLoop::main().runUntil([] { return HttpClient::shared().activeTransferCount() == 0; });
}

class PXNetWorkingTests : public ::testing::Test {
protected:
    // Redirects the sandbox home so partial files, tmp and Library paths land in this test's
    // temporary directory.
    void SetUp() override {
        Sandbox::setHome(home.path());
        ASSERT_TRUE(server.start());
    }
    // The network object is released before the server stops. Draining the main run loop
    // afterwards runs any work already queued, so it cannot reach the next test.
    void TearDown() override {
        network.reset();
        server.stop();
        RunLoop::main().runUntilIdle();
    }

    /// A download whose first answer stops after `before` bytes until `gate` opens; later
    /// answers honour Range.
    void addHeldDownload(const std::string& path, const std::string& content, size_t before,
        std::shared_ptr<FixtureGate> gate) {
        // Shared by every copy of the handler; it is atomic because the server calls handlers off
        // the main thread.
        auto calls = std::make_shared<std::atomic<int>>(0);
        server.addHandler(path, [=](const FixtureRequest& request) {
            auto response = FixtureResponse::ranged(request, content);
            // Post-increment means only the first request, which sees 0, is held; a resumed
            // request is served straight through from its Range offset.
            if ((*calls)++ == 0) {
                response.bytesBeforeGate = before;
                response.gate = gate;
            }
            return response;
        });
    }

    TempDir home;
    FixtureServer server;
    std::shared_ptr<PXNetWorking> network {PXNetWorking::create()};
};

TEST_F(PXNetWorkingTests, SplitsUrlsAfterTheHost) {
    struct Case {
        std::string url, base, path;
    } cases[] = {
        {"http://s.example.com/json/shop/list.json?v=2", "http://s.example.com/", "json/shop/list.json?v=2"},
        {"http://h.cn/go?u=http://h.cn/x", "http://h.cn/", "go?u=http://h.cn/x"},
        {"https://h.cn:8080/", "https://h.cn:8080/", ""},
        {"see http://h.cn/a", "http://h.cn/", "a"},
        {"http://h.cn", "", ""},
        {"ftp://h.cn/a", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const Value split = PXNetWorking::baseUrlWithPathForUrl(c.url);
        if (c.base.empty()) {
            EXPECT_EQ(split.size(), 0u);
            continue;
        }
        EXPECT_EQ(split["baseurl"].asString(), c.base);
        EXPECT_EQ(split["path"].asString(), c.path);
        // Starts-with test: only URLs that begin with the scheme must be rebuilt exactly by
        // joining base and path.
        if (c.url.rfind("http", 0) == 0) {
            EXPECT_EQ(c.base + c.path, c.url);
        }
    }
    // These names are pinned because downloadFile without a target stores its file under
    // Sandbox::tmp() using cachedFileNameForKey(url), as checked at the end of the download test.
    EXPECT_EQ(PXNetWorking::cachedFileNameForKey(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(PXNetWorking::cachedFileNameForKey("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(PXNetWorkingTests, GetAnswersByStatus) {
    server.addRoute("/ok.json", FixtureResponse::json(R"({"name":"贴纸","escaped":"\u8d34","n":3})"));
    server.addRoute("/empty.json", FixtureResponse::json(""));
    server.addRoute("/created.json", FixtureResponse::json(R"([1])", 201));
    server.addRoute("/missing.json", FixtureResponse::json(R"({"error":"no"})", 404));
    server.addRoute("/broken.json", FixtureResponse::json("oops", 500));
    struct Case {
        const char* path;
        bool success;
        bool hasResult;
        int errorCode; // 0: no error
    } cases[] = {
        {"ok.json", true, true, 0},
        {"empty.json", true, false, 0},
        {"created.json", false, true, 0},
        {"missing.json", false, false, 404},
        {"broken.json", false, false, 500},
    };
    // A 200 with a JSON body succeeds with a parsed result, and an empty 200 body succeeds with a
    // null result. A 201 is parsed and has no error, yet success stays false. A 404 or 500 reports
    // its HTTP status as the error code and drops the body.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Reply reply;
        network->getContentForUrl(server.url(c.path), Value(), reply.block());
        ASSERT_TRUE(reply.wait());
        EXPECT_TRUE(reply.onMainThread);
        EXPECT_EQ(reply.success, c.success);
        EXPECT_EQ(!reply.result.isNull(), c.hasResult);
        EXPECT_EQ(reply.error ? reply.error->code : 0, c.errorCode);
    }
    Reply text;
    network->getContentForUrl(server.url("ok.json"), Value(), text.block());
    ASSERT_TRUE(text.wait());
    EXPECT_EQ(text.result["name"].asString(), "贴纸");
    EXPECT_EQ(text.result["escaped"].asString(), "贴");
    // A finished request is removed from the queue before its completion runs.
    EXPECT_TRUE(network->requestQueue().empty());
}

TEST_F(PXNetWorkingTests, AddedSuccessCodesStayWithTheirInstanceOrRequest) {
    server.addRoute("/follow", FixtureResponse::json(R"({"error_code":20506})", 404));
    auto widened = PXNetWorking::create();
    // Widening the accepted codes to 200–499 turns the 404 into a parsed result with no error. As
    // with the 201 above, success still stays false.
    widened->addSuccessStateCode([] {
        HttpStatusCodes codes;
        codes.addRange(200, 499);
        return codes;
    }());
    Reply accepted;
    widened->getContentForUrl(server.url("follow"), Value(), accepted.block());
    ASSERT_TRUE(accepted.wait());
    EXPECT_FALSE(accepted.success);
    EXPECT_EQ(accepted.result["error_code"].toInteger(), 20506);
    EXPECT_FALSE(accepted.error);

    // Neither the fixture's instance nor the shared one sees the widened codes, so the set belongs
    // to the instance it was added to.
    for (auto other : {network, PXNetWorking::sharedNetwork()}) {
        Reply refused;
        other->getContentForUrl(server.url("follow"), Value(), refused.block());
        ASSERT_TRUE(refused.wait());
        ASSERT_TRUE(refused.error);
        EXPECT_EQ(refused.error->code, 404);
        EXPECT_TRUE(refused.result.isNull());
    }

    HttpStatusCodes once;
    once.add(404);
    Reply single;
    // Codes passed with a single request apply to that request only and leave the instance's own
    // set unchanged.
    network->getContentForUrl(server.url("follow"), Value(), once, single.block());
    ASSERT_TRUE(single.wait());
    EXPECT_FALSE(single.error);
    EXPECT_FALSE(network->successStatusCodes().contains(404));
}

TEST_F(PXNetWorkingTests, UrlWithoutPathCompletesWithAnError) {
    Reply reply;
    // A URL with nothing after the host fails to split, so no request reaches the server.
    network->getContentForUrl("http://127.0.0.1:" + std::to_string(server.port()), Value(), reply.block());
    EXPECT_FALSE(reply.called); // reported later on the main queue, like every answer
    ASSERT_TRUE(reply.wait());
    EXPECT_FALSE(reply.success);
    ASSERT_TRUE(reply.error);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PXNetWorkingTests, PostsFormsAndMultipartWithUploadProgress) {
    server.addRoute("/1/post.php", FixtureResponse::json(R"({"ok":1})"));
    Value parameters = Value::dict();
    parameters["uid"] = 42;
    parameters["text"] = "贴 纸&";
    Reply form;
    // The form body is URL-encoded; formFields decodes it, so the space, the ampersand and the
    // non-ASCII text must survive the round trip.
    network->postContentForUrl(server.url("1/post.php"), parameters, nullptr, form.block());
    ASSERT_TRUE(form.wait());
    EXPECT_TRUE(form.success);
    auto posted = server.requestsFor("/1/post.php").at(0);
    EXPECT_EQ(posted.method, "POST");
    EXPECT_EQ(posted.formFields(), (std::map<std::string, std::string> {{"text", "贴 纸&"}, {"uid", "42"}}));

    server.clearRequests();
    const std::string gif = patterned(150'000);
    std::vector<std::array<int64_t, 3>> steps;
    // Upload progress is registered per URL. It receives the step and the running and expected
    // byte totals, and its last call must report the whole multipart body.
    network->setUploadProgress(
        [&](int64_t step, int64_t written, int64_t expected) {
            steps.push_back({step, written, expected});
        },
        server.url("1/post.php"));
    Reply multipart;
    // The base URL and path form the same URL as the form post above, so the progress block
    // registered for that URL applies to this request.
    network->postContentForBaseUrl(
        server.baseUrl(), "1/post.php", parameters,
        [&](MultipartFormData& data) { data.appendPartWithFileData(gif, "pic", "sticker.gif", "image/gif"); },
        multipart.block());
    ASSERT_TRUE(multipart.wait());
    EXPECT_TRUE(multipart.success);
    EXPECT_EQ(multipart.result["ok"].toInteger(), 1);
    posted = server.requestsFor("/1/post.php").at(0);
    // The multipart body must carry each parameter as its own part and the file data unaltered
    // right after its part headers.
    EXPECT_NE(posted.body.find("name=\"uid\"\r\n\r\n42"), std::string::npos);
    EXPECT_NE(posted.body.find("filename=\"sticker.gif\"\r\nContent-Type: image/gif\r\n\r\n" + gif),
        std::string::npos);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back()[1], static_cast<int64_t>(posted.body.size()));
    EXPECT_EQ(steps.back()[2], static_cast<int64_t>(posted.body.size()));
    EXPECT_EQ(network->uploadProgressBlocks().size(), 1u); // kept for later posts
}

TEST_F(PXNetWorkingTests, DownloadsIntoTheTargetWithProgress) {
    const std::string content = patterned(120'000);
    server.addRanged("/packet/7.zip", content);
    const std::string url = server.url("packet/7.zip");
    std::vector<std::array<int64_t, 5>> steps;
    network->setDownloadProgress(
        [&](int64_t a, int64_t b, int64_t c, int64_t d, int64_t e) {
            steps.push_back({a, b, c, d, e});
        },
        url);
    const auto target = home / "7.zip";
    Reply reply;
    network->downloadFile(url, target.string(), false, reply.block());
    // The operation is queued under its URL as soon as downloadFile returns, before any data
    // arrives.
    EXPECT_EQ(network->operationForFileUrl(url), network->requestQueue().at(url));
    ASSERT_TRUE(reply.wait());
    EXPECT_TRUE(reply.success);
    EXPECT_EQ(reply.result.asString(), target.string());
    EXPECT_FALSE(reply.error);
    EXPECT_EQ(readAll(target), content);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back()[3], 120'000);
    EXPECT_EQ(steps.back()[4], 120'000);
    EXPECT_TRUE(network->requestQueue().empty());
    // Download progress blocks are removed when the download finishes, unlike upload blocks, so a
    // later download of the same URL must register again.
    EXPECT_TRUE(network->downloadProgressBlocks().empty()); // a restart sets its block again

    // Partial files live in the app's own private tmp, never in the shared one.
    const auto partial = PXNetWorking::partialFilePathForUrl(url);
    // Partial files sit one directory below Sandbox::tmp(). That directory is created with mode
    // 0700, and the partial file is removed once the target is written.
    EXPECT_EQ(partial.parent_path().parent_path(), Sandbox::tmp());
    struct stat info { };
    ASSERT_EQ(::stat(partial.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(std::filesystem::exists(partial));

    Reply toTmp;
    // Without a target path the file lands in Sandbox::tmp() under cachedFileNameForKey(url), and
    // the result names that path.
    network->downloadFile(url, false, toTmp.block());
    ASSERT_TRUE(toTmp.wait());
    EXPECT_EQ(toTmp.result.asString(), (Sandbox::tmp() / PXNetWorking::cachedFileNameForKey(url)).string());
    EXPECT_EQ(readAll(toTmp.result.asString()), content);
}

TEST_F(PXNetWorkingTests, FailedDownloadsReportTheirPath) {
    server.addRoute("/gone.zip", FixtureResponse::text("<html>404</html>", 404, "text/html"));
    server.addRoute("/empty.zip", FixtureResponse::text("", 204));
    const auto target = home / "gone.zip";
    Reply missing;
    // Even a failed download reports its target path as the result, so callers can tell which file
    // failed. A 404 body is not written to the target.
    network->downloadFile(server.url("gone.zip"), target.string(), true, missing.block());
    ASSERT_TRUE(missing.wait());
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.result.asString(), target.string());
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->code, 404);
    EXPECT_FALSE(std::filesystem::exists(target));

    Reply noContent;
    // A 204 with no body is not a success, but since the status is not an error code, no error is
    // given either.
    network->downloadFile(server.url("empty.zip"), target.string(), true, noContent.block());
    ASSERT_TRUE(noContent.wait());
    EXPECT_FALSE(noContent.success);
    EXPECT_FALSE(noContent.error);
}

TEST_F(PXNetWorkingTests, ResumesWithRangeAfterAMidStreamDrop) {
    const std::string content = patterned(80'000);
    auto calls = std::make_shared<std::atomic<int>>(0);
    server.addHandler("/packet/9.zip", [=](const FixtureRequest& request) {
        auto response = FixtureResponse::ranged(request, content);
        // Only the first request is cut after 30,000 bytes; the resume request gets the rest.
        if ((*calls)++ == 0) response.dropAfter = 30'000;
        return response;
    });
    const std::string url = server.url("packet/9.zip");
    const auto target = home / "9.zip";
    Reply dropped;
    network->downloadFile(url, target.string(), true, dropped.block());
    ASSERT_TRUE(dropped.wait());
    EXPECT_FALSE(dropped.success);
    ASSERT_TRUE(dropped.error);
    // The failure keeps the partial file with exactly the bytes received, which the next attempt
    // resumes from.
    EXPECT_EQ(std::filesystem::file_size(PXNetWorking::partialFilePathForUrl(url)), 30'000u);

    int64_t lastForFile = 0;
    network->setDownloadProgress(
        [&](int64_t, int64_t, int64_t, int64_t forFile, int64_t) { lastForFile = forFile; }, url);
    Reply resumed;
    network->downloadFile(url, target.string(), true, resumed.block());
    ASSERT_TRUE(resumed.wait());
    EXPECT_TRUE(resumed.success);
    // The resume asks for bytes from offset 30,000 onward. Progress counts from the start of the
    // file: 30,000 kept plus 50,000 fetched gives 80,000, not 50,000.
    EXPECT_EQ(server.requestsFor("/packet/9.zip").at(1).header("range"), "bytes=30000-");
    EXPECT_EQ(readAll(target), content);
    EXPECT_EQ(lastForFile, 80'000);
}

TEST_F(PXNetWorkingTests, CancelKeepsOrCleansThePartialFile) {
    const std::string content = patterned(60'000);
    auto gate = std::make_shared<FixtureGate>();
    addHeldDownload("/packet/3.zip", content, 20'000, gate);
    const std::string url = server.url("packet/3.zip");
    const auto partial = PXNetWorking::partialFilePathForUrl(url);
    const auto target = home / "3.zip";
    int64_t read = 0;
    network->setDownloadProgress(
        [&](int64_t, int64_t total, int64_t, int64_t, int64_t) { read = total; }, url);
    Reply cancelled;
    network->downloadFile(url, target.string(), true, cancelled.block());
    // The total read reaches 20,000 only after the held first answer has sent everything before
    // its gate.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return read == 20'000; }));

    // Cancelling while the server is still holding the answer. The gate is opened afterwards only
    // so the server side can finish.
    network->cancelDownloadForFileUrl(url);
    gate->open();
    ASSERT_TRUE(transfersEnd());
    RunLoop::main().runUntilIdle();
    // Cancelling removes both the queued operation and its progress block. The 20,000 bytes
    // already received stay in the partial file for a later resume.
    EXPECT_FALSE(cancelled.called); // a cancelled download reports nothing
    EXPECT_TRUE(network->requestQueue().empty());
    EXPECT_TRUE(network->downloadProgressBlocks().empty());
    EXPECT_EQ(readAll(partial), content.substr(0, 20'000));

    Reply resumed;
    network->downloadFile(url, target.string(), true, resumed.block());
    ASSERT_TRUE(resumed.wait());
    EXPECT_TRUE(resumed.success);
    // The second request resumes at offset 20,000, the size of the partial file kept by the
    // cancel.
    EXPECT_EQ(server.requestsFor("/packet/3.zip").at(1).header("range"), "bytes=20000-");
    EXPECT_EQ(readAll(target), content);

    // Cleaning: the same held start, then cancel with the partial file dropped.
    auto second = std::make_shared<FixtureGate>();
    addHeldDownload("/packet/4.zip", content, 20'000, second);
    const std::string url4 = server.url("packet/4.zip");
    read = 0;
    network->setDownloadProgress(
        [&](int64_t, int64_t total, int64_t, int64_t, int64_t) { read = total; }, url4);
    Reply cleaned;
    network->downloadFile(url4, (home / "4.zip").string(), true, cleaned.block());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return read == 20'000; }));
    // Passing true removes the partial file as well, and no target file is created.
    network->cancelDownloadForFileUrl(url4, true);
    second->open();
    ASSERT_TRUE(transfersEnd());
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(cleaned.called);
    EXPECT_FALSE(std::filesystem::exists(PXNetWorking::partialFilePathForUrl(url4)));
    EXPECT_FALSE(std::filesystem::exists(home / "4.zip"));
}

TEST_F(PXNetWorkingTests, PauseAndResumeByUrl) {
    const std::string content = patterned(50'000);
    auto gate = std::make_shared<FixtureGate>();
    addHeldDownload("/packet/5.zip", content, 10'000, gate);
    const std::string url = server.url("packet/5.zip");
    std::vector<double> fractions;
    network->setDownloadProgress(
        [&](int64_t, int64_t, int64_t, int64_t forFile, int64_t expected) {
            fractions.push_back(static_cast<double>(forFile) / static_cast<double>(expected));
        },
        url);
    Reply reply;
    network->downloadFile(url, (home / "5.zip").string(), false, reply.block());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !fractions.empty(); }));

    // Pausing keeps the operation in the queue under its URL and does not call the completion,
    // even after the server finishes and the transfer count drops to zero.
    network->suspendedOperationForUrl(url);
    gate->open();
    ASSERT_TRUE(transfersEnd());
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(reply.called);
    EXPECT_TRUE(network->operationForFileUrl(url)->isPaused()); // still known by its URL

    network->resumeOperationForUrl(url);
    ASSERT_TRUE(reply.wait());
    EXPECT_TRUE(reply.success);
    EXPECT_EQ(readAll(home / "5.zip"), content);
    // The first progress call comes within the 10,000 held bytes of 50,000, so the fraction is at
    // most 0.2. The sorted check shows that progress after resuming continues from the kept bytes
    // rather than restarting at zero.
    EXPECT_LE(fractions.front(), 0.2);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
}

TEST_F(PXNetWorkingTests, CancelAllStopsEveryOperation) {
    FixtureResponse held = FixtureResponse::json("{}");
    held.gate = std::make_shared<FixtureGate>();
    server.addRoute("/slow.json", held);
    auto gate = std::make_shared<FixtureGate>();
    addHeldDownload("/packet/6.zip", patterned(30'000), 1'000, gate);
    Reply get;
    Reply download;
    network->getContentForUrl(server.url("slow.json"), Value(), get.block());
    network->downloadFile(server.url("packet/6.zip"), (home / "6.zip").string(), false, download.block());
    // Both gates having a waiter means both requests have reached the server, so both operations
    // are in flight when they are cancelled.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return held.gate->hasWaiter() && gate->hasWaiter(); }));
    EXPECT_EQ(network->requestQueue().size(), 2u);

    // Cancelling everything empties the queue at once. The GET still completes, with
    // kHttpErrorCancelled, while the download, like a single cancelled download, reports nothing
    // and leaves no target file.
    network->cancelAllOperation();
    EXPECT_TRUE(network->requestQueue().empty());
    ASSERT_TRUE(get.wait());
    EXPECT_FALSE(get.success);
    ASSERT_TRUE(get.error);
    EXPECT_EQ(get.error->code, kHttpErrorCancelled);
    held.gate->open();
    gate->open();
    ASSERT_TRUE(transfersEnd());
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(download.called);
    EXPECT_FALSE(std::filesystem::exists(home / "6.zip"));
}

TEST(Net_InterfaceTests, OfflineAlertOnlyWhenAsked) {
    int alerts = 0;
    // The presenter counts alerts; it captures a local by reference, which is why it is reset to
    // nullptr at the end of the test.
    Net_Interface::setOfflineAlertPresenter(
        [&](const std::string&, const std::string& message, const std::string&) {
            EXPECT_FALSE(message.empty());
            ++alerts;
        });
    {
        // ScopedReachability forces the reported status only for its scope.
        ScopedReachability offline(ReachabilityStatus::NotReachable);
        EXPECT_FALSE(Net_Interface::connectedToNetwork());
        EXPECT_FALSE(Net_Interface::isNetworkCanUse());
        // Offline, only an explicit true asks for the alert; the default and false stay silent.
        EXPECT_FALSE(Net_Interface::isNetworkCanUse(false));
        EXPECT_EQ(alerts, 0);
        EXPECT_FALSE(Net_Interface::isNetworkCanUse(true));
        EXPECT_EQ(alerts, 1);
    }
    {
        ScopedReachability online(ReachabilityStatus::ViaWiFi);
        // Online, true returns true without raising an alert.
        EXPECT_TRUE(Net_Interface::isNetworkCanUse(true));
        EXPECT_TRUE(Net_Interface::isNetworkWIFI());
        EXPECT_FALSE(Net_Interface::isNetworkWWAN());
        EXPECT_EQ(alerts, 1);
    }
    Net_Interface::setOfflineAlertPresenter(nullptr);
}

} // namespace
