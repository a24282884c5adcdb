/*
 * Drives HTTP operations end to end against a FixtureServer: each test registers routes or
 * handlers, starts HttpOperation or JSONRequest calls whose completion lands in an Outcome, and
 * pumps the main RunLoop until that completion arrives. Each result is checked twice, in the
 * reported response or error and in what the server recorded (method, query, headers, body) or in
 * the target and partial files. The fixture starts the server before each test, and after it stops
 * the server and drains the main run loop, so no queued completion outlives the test whose Outcome
 * it writes to. Each test object has its own TempDir holding the download target and partial file.
 */
#include "kit/dispatch/DispatchQueue.h"
#include "kit/net/HttpClient.h"
#include "kit/net/HttpOperation.h"
#include "kit/net/JSONRequest.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A file that does not exist reads as an empty string rather than failing, which several tests
// rely on when a file must be absent or untouched.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of the statement, so the bytes are on
    // disk before the next line serves or reads them.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every offset gets a byte that depends on its position, so a range served from the wrong offset
// shows up as different content: i = 0 gives 'a', i = 1 gives 'h', and the i / 251 term shifts the
// cycle, so i = 251 gives 'q' rather than repeating the 26-byte period.
std::string patterned(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

/// Runs one operation to its completion and keeps what it reported.
struct Outcome {
    // Empty until the completion runs; wait() pumps until it is set.
    std::optional<Result<HttpResponse>> result;
    bool onMainThread {false};
    // Counted so a test can prove the completion ran exactly once, as the cancel test does after
    // draining the queue.
    int completions {0};
    std::vector<DownloadProgress> downloads;
    std::vector<UploadProgress> uploads;

    // The lambda holds this, so the Outcome must stay at the same address until the completion has
    // run; a vector of Outcomes is therefore sized once and never grown.
    HttpOperation::Completion completion() {
        return [this](Result<HttpResponse> r) {
            onMainThread = DispatchQueue::isMainThread();
            ++completions;
            result = std::move(r);
        };
    }
    bool wait() {
        // Yields runUntil's own answer, which every caller wraps in ASSERT_TRUE so a run that
        // never completes fails the test.
        return RunLoop::main().runUntil([this] { return result.has_value(); });
    }
    // Valid only once the result holds a response; callers assert success before reaching it.
    const HttpResponse& response() const { return result->value(); }
};

class HttpClientTests : public ::testing::Test {
protected:
    // An ASSERT here stops the test before its body when the server cannot start.
    void SetUp() override { ASSERT_TRUE(server.start()); }
    void TearDown() override {
        server.stop();
        // Completions already queued on the main queue run here, while this test's objects still
        // exist, instead of inside a later test.
        RunLoop::main().runUntilIdle();
    }

    // The default cap of 1 << 30 bytes (1,073,741,824) lies far above any body these tests serve,
    // so only tests that pass a cap see a refusal.
    std::shared_ptr<HttpOperation> download(
        const std::string& path, Outcome& outcome, bool resume, uint64_t maxBodyBytes = 1u << 30) {
        auto request = HttpRequest::get(server.url(path));
        request.maxBodyBytes = maxBodyBytes;
        // The destination pairs the final target with the partial file and says whether an
        // existing partial may be resumed.
        auto operation
            = HttpOperation::createDownload(request, {target, partial, resume}, outcome.completion());
        operation->setDownloadProgress(
            [&outcome](const DownloadProgress& p) { outcome.downloads.push_back(p); });
        operation->start();
        return operation;
    }

    FixtureServer server;
    TempDir dir;
    std::filesystem::path target {dir / "target.bin"};
    // The tmp folder does not exist at the start; tests that write the partial file themselves
    // create its folder first.
    std::filesystem::path partial {dir / "tmp" / "partial"};
};

TEST_F(HttpClientTests, GetSendsQueryAndCompletesOnMainThread) {
    server.addRoute("/doc.json", FixtureResponse::json(R"({"a":1})"));
    Outcome outcome;
    auto operation = HttpOperation::create(
        HttpRequest::get(server.url("doc.json"), {{"q", "a b&c"}, {"n", "1"}}), outcome.completion());
    operation->start();
    ASSERT_TRUE(outcome.wait());
    ASSERT_TRUE(*outcome.result);
    EXPECT_TRUE(outcome.onMainThread);
    EXPECT_EQ(outcome.response().statusCode, 200);
    EXPECT_EQ(outcome.response().body, R"({"a":1})");
    EXPECT_EQ(outcome.response().header("content-type"), "application/json");
    const auto requests = server.requestsFor("/doc.json");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].query, "q=a%20b%26c&n=1");
    EXPECT_EQ(requests[0].formFields().at("q"), "a b&c");
    // The operation counts as finished once its completion has run.
    EXPECT_TRUE(operation->isFinished());
}

TEST_F(HttpClientTests, JsonGetParsesTheAnswer) {
    // Non-ASCII text in the JSON checks that UTF-8 survives the parse unchanged.
    server.addRoute("/shop.json", FixtureResponse::json(R"({"items":[{"name":"猫"}]})"));
    server.addRoute("/page.html", FixtureResponse::text("<html></html>", 200, "text/html"));
    std::optional<Result<Value>> shop, page;
    JSONRequest::get(server.url("shop.json"), {}, [&](Result<Value> r) { shop = std::move(r); });
    JSONRequest::get(server.url("page.html"), {}, [&](Result<Value> r) { page = std::move(r); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return shop && page; }));
    ASSERT_TRUE(*shop);
    EXPECT_EQ((**shop)["items"].at(0)["name"].asString(), "猫");
    // A 200 answer served as text/html still fails the JSON request.
    EXPECT_FALSE(*page);
    EXPECT_EQ(server.requestsFor("/shop.json").at(0).header("accept"), "application/json");
}

TEST_F(HttpClientTests, FixtureServesFoldersAndPrefixes) {
    std::filesystem::create_directories(dir / "site" / "json");
    writeAll(dir / "site" / "json" / "pyq.json", R"({"title":"t"})");
    writeAll(dir / "secret.txt", "private");
    server.addDirectory("/static/", dir / "site");
    server.addPrefixHandler(
        "/api/", [](const FixtureRequest& r) { return FixtureResponse::text("api " + r.path); });
    server.addRoute("/api/exact", FixtureResponse::text("exact"));
    struct Case {
        std::string path;
        int status;
        std::string body;
    } cases[] = {
        {"static/json/pyq.json", 200, R"({"title":"t"})"},
        {"static/json/none.json", 404, ""},
        {"static/..%2Fsecret.txt", 404, ""},
        {"static/", 404, ""},
        {"api/a/b", 200, "api /api/a/b"},
        {"api/exact", 200, "exact"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto request = HttpRequest::get(server.url(c.path));
        // 404 is accepted so missing files arrive as responses whose status can be compared, not
        // as errors.
        request.acceptedStatusCodes.add(404);
        Outcome outcome;
        HttpOperation::create(request, outcome.completion())->start();
        ASSERT_TRUE(outcome.wait());
        ASSERT_TRUE(*outcome.result);
        EXPECT_EQ(outcome.response().statusCode, c.status);
        if (c.status == 200) {
            EXPECT_EQ(outcome.response().body, c.body);
        }
    }
}

TEST_F(HttpClientTests, StatusOutsideTheAcceptedCodesFails) {
    server.addRoute("/missing", FixtureResponse::text("gone", 404));
    server.addRoute("/broken", FixtureResponse::text("oops", 500));
    server.addRoute("/created", FixtureResponse::text("made", 201));
    struct Case {
        const char* path;
        bool widened;
        bool succeeds;
        int code;
    } cases[] = {
        {"missing", false, false, 404},
        {"broken", false, false, 500},
        {"created", false, true, 201},
        {"missing", true, true, 404},
        {"broken", true, false, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.widened ? " widened" : ""));
        auto request = HttpRequest::get(server.url(c.path));
        if (c.widened) request.acceptedStatusCodes.addRange(200, 499);
        Outcome outcome;
        HttpOperation::create(request, outcome.completion())->start();
        ASSERT_TRUE(outcome.wait());
        ASSERT_EQ(outcome.result->hasValue(), c.succeeds);
        if (c.succeeds)
            EXPECT_EQ(outcome.response().statusCode, c.code);
        else
            EXPECT_EQ(outcome.result->error().code, c.code);
    }
}

TEST_F(HttpClientTests, PostsFormAndMultipartBodiesWithUploadProgress) {
    server.addRoute("/form", FixtureResponse::text("ok"));
    Outcome form;
    HttpOperation::create(
        HttpRequest::postForm(server.url("form"), {{"software", "REDIV"}, {"content", "1!2|"}}),
        form.completion())
        ->start();
    ASSERT_TRUE(form.wait());
    ASSERT_TRUE(*form.result);
    auto posted = server.requestsFor("/form").at(0);
    EXPECT_EQ(posted.method, "POST");
    // "!" is sent as %21 and "|" as %7C; the server sees the form exactly as encoded.
    EXPECT_EQ(posted.body, "software=REDIV&content=1%212%7C");
    EXPECT_NE(posted.header("content-type").find("application/x-www-form-urlencoded"), std::string::npos);

    server.clearRequests();
    // 200,000 bytes, large enough that the upload is reported in more than one progress step.
    const std::string gif = patterned(200'000);
    writeAll(dir / "sticker.gif", gif);
    MultipartFormData parts;
    parts.appendPartWithFileData("raw bytes", "note", "note.txt", "text/plain");
    ASSERT_TRUE(parts.appendPartWithFileURL(dir / "sticker.gif", "file", "", "image/gif"));
    // A missing file is refused when appended, before any request exists.
    EXPECT_FALSE(parts.appendPartWithFileURL(dir / "none.gif", "file"));
    Outcome multipart;
    auto operation = HttpOperation::create(
        HttpRequest::postMultipart(server.url("form"), {{"uid", "7"}}, parts), multipart.completion());
    operation->setUploadProgress([&multipart](const UploadProgress& p) { multipart.uploads.push_back(p); });
    operation->start();
    ASSERT_TRUE(multipart.wait());
    ASSERT_TRUE(*multipart.result);
    posted = server.requestsFor("/form").at(0);
    EXPECT_NE(posted.header("content-type").find("multipart/form-data; boundary="), std::string::npos);
    EXPECT_NE(posted.body.find("name=\"uid\"\r\n\r\n7\r\n"), std::string::npos);
    EXPECT_NE(
        posted.body.find("name=\"note\"; filename=\"note.txt\"\r\nContent-Type: text/plain\r\n\r\nraw bytes"),
        std::string::npos);
    EXPECT_NE(posted.body.find("filename=\"sticker.gif\"\r\nContent-Type: image/gif\r\n\r\n" + gif),
        std::string::npos);
    ASSERT_FALSE(multipart.uploads.empty());
    int64_t sum = 0;
    for (const auto& p : multipart.uploads)
        sum += p.bytesWritten;
    EXPECT_EQ(multipart.uploads.back().totalBytesWritten, static_cast<int64_t>(posted.body.size()));
    EXPECT_EQ(multipart.uploads.back().totalBytesExpected, static_cast<int64_t>(posted.body.size()));
    // The per-callback byte counts add up to the whole body and the final totals equal it, so each
    // byte is counted once and the total is known from the start.
    EXPECT_EQ(sum, static_cast<int64_t>(posted.body.size()));
}

TEST_F(HttpClientTests, OnlyHttpAndHttpsAreFetchedAlsoAcrossRedirects) {
    FixtureResponse toFile = FixtureResponse::text("", 302);
    toFile.headers.emplace_back("Location", "file:///etc/passwd");
    server.addRoute("/to-file", toFile);
    FixtureResponse toDoc = FixtureResponse::text("", 302);
    toDoc.headers.emplace_back("Location", "/doc");
    server.addRoute("/to-doc", toDoc);
    server.addRoute("/doc", FixtureResponse::text("here"));

    // A redirect to file:, a direct file: link and an ftp: link are all refused with the same
    // code; none is fetched.
    for (const std::string& url :
        {server.url("to-file"), std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/x")}) {
        SCOPED_TRACE(url);
        Outcome outcome;
        HttpOperation::create(HttpRequest::get(url), outcome.completion())->start();
        ASSERT_TRUE(outcome.wait());
        ASSERT_FALSE(*outcome.result);
        EXPECT_EQ(outcome.result->error().code, kHttpErrorUnsupportedURL);
    }
    Outcome followed;
    HttpOperation::create(HttpRequest::get(server.url("to-doc")), followed.completion())->start();
    ASSERT_TRUE(followed.wait());
    ASSERT_TRUE(*followed.result);
    EXPECT_EQ(followed.response().body, "here");
    EXPECT_EQ(followed.response().url, server.url("doc"));
    // A followed relative redirect reports the final address and a count of one.
    EXPECT_EQ(followed.response().redirectCount, 1);
}

TEST_F(HttpClientTests, TheAnswerCountsTheRedirectsFollowedNotHowTheAddressWasWritten) {
    FixtureResponse toDoc = FixtureResponse::text("", 302);
    toDoc.headers.emplace_back("Location", "/doc");
    server.addRoute("/to-doc", toDoc);
    server.addRoute("/doc", FixtureResponse::text("here"));
    const std::string port = std::to_string(server.port());
    const struct {
        std::string url;
        int redirects;
    } cases[] = {
        {server.url("doc"), 0},
        // Sent as http://127.0.0.1:<port>/doc, with no redirect.
        {"HTTP://127.0.0.1:" + port + "/doc", 0},
        {"http://１２７．０．０．１:" + port + "/doc", 0},
        {server.url("old/../doc"), 0},
        {server.url("to-doc"), 1},
        {"HTTP://127.0.0.1:" + port + "/to-doc", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Outcome outcome;
        HttpOperation::create(HttpRequest::get(c.url), outcome.completion())->start();
        ASSERT_TRUE(outcome.wait());
        ASSERT_TRUE(*outcome.result);
        EXPECT_EQ(outcome.response().body, "here");
        EXPECT_EQ(outcome.response().url, server.url("doc"));
        EXPECT_EQ(outcome.response().redirectCount, c.redirects);
    }
}

TEST_F(HttpClientTests, AHostBrowsersRefuseIsNeverLookedUpNeitherAskedNorRedirectedTo) {
    // Under the older rule the joiners are dropped, and "bank.localhost" is the loopback.
    const std::string port = std::to_string(server.port());
    const std::string joined = "http://ba\u200Cnk.localhost:" + port + "/doc";
    FixtureResponse toJoined = FixtureResponse::text("", 302);
    toJoined.headers.emplace_back("Location", "http://ba%E2%80%8Dnk.localhost:" + port + "/doc");
    server.addRoute("/to-joined", toJoined);
    server.addRoute("/doc", FixtureResponse::text("here"));

    // Both the host written into the link and the host reached through a redirect must fail with
    // the same code and message.
    for (const std::string& url : {joined, server.url("to-joined")}) {
        SCOPED_TRACE(url);
        Outcome outcome;
        HttpOperation::create(HttpRequest::get(url), outcome.completion())->start();
        ASSERT_TRUE(outcome.wait());
        ASSERT_FALSE(*outcome.result);
        EXPECT_EQ(outcome.result->error().code, kHttpErrorBadURL);
        EXPECT_EQ(outcome.result->error().message,
            "the link's host holds a zero-width joiner or non-joiner where none may stand");
    }
    // /doc was never asked for, so neither link was looked up or requested.
    EXPECT_EQ(server.requestCount("/doc"), 0u);
    // A host written in Unicode that passes goes in its ASCII form.
    Outcome converted;
    // This Unicode host is accepted and still reaches this server.
    HttpOperation::create(
        HttpRequest::get("http://пример.localhost:" + port + "/doc"), converted.completion())
        ->start();
    ASSERT_TRUE(converted.wait());
    ASSERT_TRUE(*converted.result);
    EXPECT_EQ(converted.response().body, "here");
}

TEST_F(HttpClientTests, DownloadMovesTheFileIntoPlaceWithProgress) {
    const std::string content = patterned(300'000);
    FixtureResponse slow = FixtureResponse::text(content, 200, "application/zip");
    // Three chunks of 100,000 bytes with a pause between them, sent without a length.
    slow.chunkSize = 100'000;
    slow.chunkDelaySeconds = 0.01;
    slow.omitContentLength = true;
    server.addRoute("/slow.zip", slow);
    // The ranged route sends a Content-Length, so every expected total is known.
    server.addRanged("/pack.zip", content);

    Outcome sized;
    download("pack.zip", sized, false);
    ASSERT_TRUE(sized.wait());
    ASSERT_TRUE(*sized.result);
    EXPECT_EQ(readAll(target), content);
    // After a successful move the partial file is gone.
    EXPECT_FALSE(std::filesystem::exists(partial));
    ASSERT_FALSE(sized.downloads.empty());
    EXPECT_EQ(sized.downloads.back().totalBytesRead, 300'000);
    EXPECT_EQ(sized.downloads.back().totalBytesExpected, 300'000);
    EXPECT_EQ(sized.downloads.back().totalBytesExpectedForFile, 300'000);

    std::filesystem::remove(target);
    Outcome unsized;
    download("slow.zip", unsized, false);
    ASSERT_TRUE(unsized.wait());
    ASSERT_TRUE(*unsized.result);
    EXPECT_EQ(readAll(target), content);
    // The three paced chunks give at least three progress reports.
    EXPECT_GE(unsized.downloads.size(), 3u);
    EXPECT_EQ(unsized.downloads.back().totalBytesReadForFile, 300'000);
    // With no declared length the expected total is -1, while the bytes read for the file still
    // reach 300,000.
    EXPECT_EQ(unsized.downloads.back().totalBytesExpected, -1);
}

TEST_F(HttpClientTests, DownloadResumesWithRangeAfterADrop) {
    const std::string content = patterned(50'000);
    std::atomic<int> calls {0};
    server.addHandler("/pack.zip", [&](const FixtureRequest& request) {
        auto response = FixtureResponse::ranged(request, content);
        // Only the first answer is cut after 20,000 bytes; later calls serve the range asked for
        // in full.
        if (calls++ == 0) response.dropAfter = 20'000;
        return response;
    });
    Outcome dropped;
    download("pack.zip", dropped, true);
    ASSERT_TRUE(dropped.wait());
    ASSERT_FALSE(*dropped.result);
    EXPECT_EQ(dropped.result->error().code, kHttpErrorNetworkConnectionLost);
    // A failed download leaves no target, only the 20,000 bytes received in the partial file.
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(readAll(partial), content.substr(0, 20'000));

    Outcome resumed;
    download("pack.zip", resumed, true);
    ASSERT_TRUE(resumed.wait());
    ASSERT_TRUE(*resumed.result);
    EXPECT_EQ(resumed.response().statusCode, 206);
    // The resume asks for the bytes from offset 20,000, exactly the partial file's length.
    EXPECT_EQ(server.requestsFor("/pack.zip").at(1).header("range"), "bytes=20000-");
    EXPECT_EQ(readAll(target), content);
    // This attempt read 30,000 bytes (50,000 - 20,000) while the file counts reach 50,000.
    EXPECT_EQ(resumed.downloads.back().totalBytesRead, 30'000);
    EXPECT_EQ(resumed.downloads.back().totalBytesReadForFile, 50'000);
    EXPECT_EQ(resumed.downloads.back().totalBytesExpectedForFile, 50'000);
}

TEST_F(HttpClientTests, ResumeAnswersThatCannotAppendStartOver) {
    const std::string content = patterned(10'000);
    server.addRoute("/whole", FixtureResponse::text(content, 200, "application/zip")); // ignores Range
    server.addRanged("/ranged", content);
    struct Case {
        const char* path;
        std::string partialBytes;
        int status;
        size_t requests;
    } cases[] = {
        {"whole", std::string(4'000, 'x'), 200, 1},
        {"ranged", std::string(12'000, 'x'), 200, 2}, // 416 first, then asked again without Range
        {"ranged", std::string(10'000, 'x'), 200, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + std::to_string(c.partialBytes.size()));
        server.clearRequests();
        std::filesystem::create_directories(partial.parent_path());
        writeAll(partial, c.partialBytes);
        Outcome outcome;
        download(c.path, outcome, true);
        ASSERT_TRUE(outcome.wait());
        ASSERT_TRUE(*outcome.result);
        EXPECT_EQ(outcome.response().statusCode, c.status);
        EXPECT_EQ(readAll(target), content);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), c.requests);
        // The first request always carries a Range header; a second one, when needed, carries
        // none.
        EXPECT_FALSE(requests.front().header("range").empty());
        EXPECT_TRUE(requests.back().header("range").empty() || c.requests == 1);
    }
}

TEST_F(HttpClientTests, ErrorPagesNeverReachTheDownloadFiles) {
    server.addRoute("/missing.zip", FixtureResponse::text("<html>not found</html>", 404, "text/html"));
    std::filesystem::create_directories(partial.parent_path());
    // Known bytes in the partial file show whether the error page overwrote or appended to it.
    writeAll(partial, "kept");
    Outcome outcome;
    download("missing.zip", outcome, true);
    ASSERT_TRUE(outcome.wait());
    ASSERT_FALSE(*outcome.result);
    EXPECT_EQ(outcome.result->error().code, 404);
    EXPECT_FALSE(std::filesystem::exists(target));
    // The 404 body never touched the partial file.
    EXPECT_EQ(readAll(partial), "kept");
}

TEST_F(HttpClientTests, CancelStopsWritingAndReportsCancelled) {
    const std::string content = patterned(40'000);
    FixtureResponse held = FixtureResponse::text(content, 200, "application/zip");
    // The server sends 10,000 bytes and then waits on the gate.
    held.bytesBeforeGate = 10'000;
    held.gate = std::make_shared<FixtureGate>();
    server.addRoute("/held.zip", held);
    Outcome outcome;
    auto operation = download("held.zip", outcome, true);
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return !outcome.downloads.empty() && outcome.downloads.back().totalBytesRead == 10'000; }));
    // The cancel comes while the server is still holding the rest of the body.
    operation->cancel();
    // The gate opens only after the cancel, so any bytes written later would show in the partial
    // file.
    held.gate->open();
    ASSERT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.result->error().code, kHttpErrorCancelled);
    EXPECT_TRUE(operation->isCancelled());
    ASSERT_TRUE(RunLoop::main().runUntil([] { return HttpClient::shared().activeTransferCount() == 0; }));
    // Draining lets any late second completion run before the count is checked.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(outcome.completions, 1);
    // The partial file keeps exactly the bytes received before the cancel.
    EXPECT_EQ(readAll(partial), content.substr(0, 10'000));
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(HttpClientTests, EveryByteReportedIsInThePartialFileWhenTheCancelReturns) {
    // Fewer bytes than a stdio buffer holds: unflushed, the kept file would read empty.
    const std::string content = patterned(40'000);
    FixtureResponse held = FixtureResponse::text(content, 200, "application/zip");
    held.bytesBeforeGate = 1'000;
    held.gate = std::make_shared<FixtureGate>();
    server.addRoute("/small.zip", held);
    Outcome outcome;
    auto operation = download("small.zip", outcome, true);
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return !outcome.downloads.empty() && outcome.downloads.back().totalBytesRead == 1'000; }));
    operation->cancel();
    // Read right after cancel() returns and before the gate opens, so the bytes must already be in
    // the file at that point.
    EXPECT_EQ(readAll(partial), content.substr(0, 1'000));
    held.gate->open();
    ASSERT_TRUE(outcome.wait());
    ASSERT_TRUE(RunLoop::main().runUntil([] { return HttpClient::shared().activeTransferCount() == 0; }));
    // Still the same 1,000 bytes once the transfer has fully ended: nothing came after the cancel.
    EXPECT_EQ(readAll(partial), content.substr(0, 1'000));
}

TEST_F(HttpClientTests, PauseAndResumeContinueFromThePartialFile) {
    const std::string content = patterned(40'000);
    auto gate = std::make_shared<FixtureGate>();
    std::atomic<int> calls {0};
    server.addHandler("/held.zip", [&](const FixtureRequest& request) {
        auto response = FixtureResponse::ranged(request, content);
        if (calls++ == 0) {
            // Only the first answer is held after 10,000 bytes; the resumed request is served in
            // full.
            response.bytesBeforeGate = 10'000;
            response.gate = gate;
        }
        return response;
    });
    Outcome outcome;
    auto operation = download("held.zip", outcome, false);
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return !outcome.downloads.empty() && outcome.downloads.back().totalBytesRead == 10'000; }));
    operation->pause();
    EXPECT_TRUE(operation->isPaused());
    gate->open();
    ASSERT_TRUE(RunLoop::main().runUntil([] { return HttpClient::shared().activeTransferCount() == 0; }));
    RunLoop::main().runUntilIdle();
    // A paused operation reports nothing: no completion ran.
    EXPECT_FALSE(outcome.result.has_value());
    EXPECT_EQ(readAll(partial), content.substr(0, 10'000));

    operation->resume();
    ASSERT_TRUE(outcome.wait());
    ASSERT_TRUE(*outcome.result);
    EXPECT_EQ(outcome.response().statusCode, 206);
    EXPECT_EQ(server.requestsFor("/held.zip").at(1).header("range"), "bytes=10000-");
    EXPECT_EQ(readAll(target), content);
    EXPECT_EQ(outcome.downloads.back().totalBytesReadForFile, 40'000);
}

TEST_F(HttpClientTests, SilentServerTimesOutAfterItsRetry) {
    FixtureResponse silent = FixtureResponse::text("late");
    // The gate holds the answer for 8 seconds, far past the 1-second timeout.
    silent.gate = std::make_shared<FixtureGate>(8.0);
    server.addRoute("/silent", silent);
    auto request = HttpRequest::get(server.url("silent"));
    request.timeoutSeconds = 1;
    request.timeoutRetries = 1;
    request.timeoutRetries = 1;
    Outcome outcome;
    HttpOperation::create(request, outcome.completion())->start();
    ASSERT_TRUE(outcome.wait());
    ASSERT_FALSE(*outcome.result);
    EXPECT_EQ(outcome.result->error().code, kHttpErrorTimedOut);
    // One retry after the first timeout makes two requests in all before the error.
    EXPECT_EQ(server.requestCount("/silent"), 2u);
}

TEST_F(HttpClientTests, AnswersLargerThanTheRequestAllowsAreRefused) {
    const std::string body = patterned(50'000);
    // The headers go out at once; the body waits on a gate that this test never opens, so
    // only a refusal of the declared length can end the request in time.
    FixtureResponse declared = FixtureResponse::text(body);
    declared.gate = std::make_shared<FixtureGate>(30.0);
    server.addRoute("/declared", declared);
    FixtureResponse unsized = FixtureResponse::text(body);
    unsized.omitContentLength = true;
    server.addRoute("/unsized", unsized);
    server.addRanged("/ranged", body);
    struct Case {
        const char* path;
        bool isDownload;
        uint64_t cap;
        bool fits;
    } cases[] = {
        {"declared", false, 10'000, false},
        {"declared", true, 10'000, false},
        {"unsized", false, 10'000, false},
        {"unsized", true, 10'000, false},
        {"ranged", false, 50'000, true},
        {"ranged", true, 50'000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.isDownload ? " download" : " document"));
        std::filesystem::remove(target);
        Outcome outcome;
        if (c.isDownload) {
            download(c.path, outcome, true, c.cap);
        } else {
            auto request = HttpRequest::get(server.url(c.path));
            request.maxBodyBytes = c.cap;
            HttpOperation::create(request, outcome.completion())->start();
        }
        ASSERT_TRUE(outcome.wait());
        if (c.fits) {
            ASSERT_TRUE(*outcome.result);
            EXPECT_EQ(c.isDownload ? readAll(target) : outcome.response().body, body);
            continue;
        }
        ASSERT_FALSE(*outcome.result);
        EXPECT_EQ(outcome.result->error().code, kHttpErrorDataLengthExceedsMaximum);
        EXPECT_FALSE(std::filesystem::exists(target));
        // The refused download also removes its partial file.
        EXPECT_FALSE(std::filesystem::exists(partial)); // nothing a resume could build on
    }
    EXPECT_EQ(HttpRequest().maxBodyBytes, HttpRequest::kMaxDocumentBytes);
}

// What a broken answer did is told in our own words, never in the transfer library's.
TEST_F(HttpClientTests, BrokenAnswersAreToldInOurOwnWords) {
    FixtureResponse hugeHeader = FixtureResponse::text("body");
    // A 200,000-byte header line.
    hugeHeader.headers.emplace_back("X-Filler", std::string(200'000, 'a'));
    server.addRoute("/huge-header", hugeHeader);
    FixtureResponse negativeLength = FixtureResponse::text("body");
    negativeLength.omitContentLength = true;
    // A declared length of -1.
    negativeLength.headers.emplace_back("Content-Length", "-1");
    server.addRoute("/negative-length", negativeLength);
    for (const char* path : {"huge-header", "negative-length"}) {
        for (bool isDownload : {false, true}) {
            SCOPED_TRACE(std::string(path) + (isDownload ? " download" : " document"));
            Outcome outcome;
            if (isDownload)
                download(path, outcome, false);
            else
                HttpOperation::create(HttpRequest::get(server.url(path)), outcome.completion())->start();
            ASSERT_TRUE(outcome.wait());
            ASSERT_FALSE(*outcome.result);
            // Both kinds of broken answer, for documents and downloads alike, map to one code and
            // one fixed message.
            EXPECT_EQ(outcome.result->error().code, kHttpErrorBadServerResponse);
            EXPECT_EQ(outcome.result->error().message, "the server's answer could not be read");
        }
    }
}

TEST_F(HttpClientTests, TricklingServersAreGivenUpOn) {
    FixtureResponse trickle = FixtureResponse::text(patterned(10'000));
    trickle.chunkSize = 1; // 20 bytes a second: 500 s for the whole body
    trickle.chunkDelaySeconds = 0.05;
    server.addRoute("/trickle", trickle);
    FixtureResponse steady = FixtureResponse::text(patterned(400'000));
    steady.chunkSize = 2'000; // 100 kB a second: 4 s for the whole body
    steady.chunkDelaySeconds = 0.02;
    server.addRoute("/steady", steady);
    struct Case {
        const char* path;
        // 100 bytes a second is asked for, while the trickle gives 20.
        long minimumBytesPerSecond;
        double deadlineSeconds;
    } cases[] = {
        {"trickle", 100, 0}, // slower than the minimum over the one-second window
        {"steady", 1, 0.5}, // fast enough, but past the whole request's deadline
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto request = HttpRequest::get(server.url(c.path));
        request.timeoutSeconds = 1;
        request.minimumBytesPerSecond = c.minimumBytesPerSecond;
        // The steady body needs 4 seconds, eight times the 0.5-second deadline.
        request.deadlineSeconds = c.deadlineSeconds;
        Outcome outcome;
        HttpOperation::create(request, outcome.completion())->start();
        ASSERT_TRUE(outcome.wait());
        ASSERT_FALSE(*outcome.result);
        EXPECT_EQ(outcome.result->error().code, kHttpErrorTimedOut);
    }
}

TEST_F(HttpClientTests, ResumeOfAFileThatChangedStartsFromZero) {
    const std::string first = patterned(40'000);
    const std::string second(45'000, 'z');
    using Validators = std::vector<std::pair<std::string, std::string>>;
    // Validators of the first copy and of a changed copy, sent as ETag or Last-Modified.
    const Validators etag1 {{"ETag", "\"v1\""}}, etag2 {{"ETag", "\"v2\""}};
    const Validators date1 {{"Last-Modified", "Mon, 14 Dec 2026 10:00:00 GMT"}};
    const Validators date2 {{"Last-Modified", "Mon, 14 Dec 2026 11:00:00 GMT"}};
    struct Case {
        const char* name;
        Validators before, after;
        bool changed;
        bool serverHonoursIfRange;
        int status;
    } cases[] = {
        {"same file", etag1, etag1, false, true, 206},
        {"new ETag", etag1, etag2, true, true, 200},
        {"new Last-Modified", date1, date2, true, true, 200},
        {"If-Range ignored", etag1, etag2, true, false, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        std::atomic<int> calls {0};
        server.addHandler("/file.zip", [&](const FixtureRequest& request) {
            if (calls++ == 0) {
                auto response = FixtureResponse::ranged(request, first, "application/zip", c.before);
                // The first answer is cut at 15,000 bytes, leaving a partial file to resume.
                response.dropAfter = 15'000;
                return response;
            }
            FixtureRequest seen = request;
            // Without the header the ranged answer is served as if unconditional.
            if (!c.serverHonoursIfRange) seen.headers.erase("if-range");
            return FixtureResponse::ranged(seen, c.changed ? second : first, "application/zip", c.after);
        });
        Outcome dropped;
        download("file.zip", dropped, true);
        ASSERT_TRUE(dropped.wait());
        ASSERT_FALSE(*dropped.result);
        ASSERT_EQ(readAll(partial), first.substr(0, 15'000));

        Outcome resumed;
        download("file.zip", resumed, true);
        ASSERT_TRUE(resumed.wait());
        ASSERT_TRUE(*resumed.result);
        EXPECT_EQ(resumed.response().statusCode, c.status);
        EXPECT_EQ(readAll(target), c.changed ? second : first);
        auto requests = server.requestsFor("/file.zip");
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[1].header("range"), "bytes=15000-");
        // If-Range repeats the validator of the copy the partial bytes came from.
        EXPECT_EQ(requests[1].header("if-range"), c.before[0].second);
        EXPECT_FALSE(std::filesystem::exists(partial));
        // After success neither the partial file nor its saved validators remain.
        EXPECT_FALSE(std::filesystem::exists(DownloadDestination {target, partial, true}.validatorPath()));
    }
}

TEST_F(HttpClientTests, SynchronousStartAnswersOnTheCallingThread) {
    server.addRoute("/doc.json", FixtureResponse::json(R"({"a":1})"));
    server.addRoute("/gone", FixtureResponse::text("gone", 404));
    struct Case {
        std::string url;
        int errorCode; // 0: success
    };
    const std::vector<Case> cases {
        {server.url("doc.json"), 0},
        {server.url("gone"), 404},
        {"file:///etc/passwd", kHttpErrorUnsupportedURL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::thread::id completedOn;
        auto operation = HttpOperation::create(HttpRequest::get(c.url, {{"q", "1"}}),
            [&](Result<HttpResponse>) { completedOn = std::this_thread::get_id(); });
        std::optional<Result<HttpResponse>> answer;
        std::thread::id caller;
        std::thread worker([&] {
            caller = std::this_thread::get_id();
            // Runs on a worker thread, since a synchronous start on the main queue is refused.
            answer = operation->startSynchronous();
        });
        worker.join();
        ASSERT_TRUE(answer);
        // The completion ran on the calling thread and before startSynchronous returned, as the
        // join shows.
        EXPECT_EQ(completedOn, caller);
        EXPECT_TRUE(operation->isFinished());
        if (c.errorCode) {
            ASSERT_FALSE(*answer);
            EXPECT_EQ(answer->error().code, c.errorCode);
            continue;
        }
        ASSERT_TRUE(*answer);
        EXPECT_EQ((*answer)->statusCode, 200);
        EXPECT_EQ((*answer)->body, R"({"a":1})");
        EXPECT_EQ((*answer)->header("content-type"), "application/json");
        EXPECT_EQ(server.requestsFor("/doc.json").at(0).query, "q=1");
    }
    // Nothing waits for the main queue: no completion is left behind for it.
    EXPECT_EQ(RunLoop::main().runUntilIdle(), 0);
}

TEST_F(HttpClientTests, SynchronousStartOnTheMainQueueIsRefused) {
    server.addRoute("/doc.json", FixtureResponse::json("{}"));
    // A null completion is accepted; the answer comes back from startSynchronous alone.
    auto operation = HttpOperation::create(HttpRequest::get(server.url("doc.json")), nullptr);
    auto answer = operation->startSynchronous();
    // Refused on the main queue, and no request was sent.
    ASSERT_FALSE(answer);
    EXPECT_EQ(server.requestCount("/doc.json"), 0u);
}

TEST_F(HttpClientTests, SynchronousStartTimesOutAndCanBeCancelledFromAnotherThread) {
    auto gate = std::make_shared<FixtureGate>(8.0);
    FixtureResponse silent = FixtureResponse::text("late");
    silent.gate = gate;
    server.addRoute("/silent", silent);

    auto request = HttpRequest::get(server.url("silent"));
    // 0.2 seconds against the 8-second gate.
    request.deadlineSeconds = 0.2;
    std::optional<Result<HttpResponse>> timedOut;
    std::thread([&] { timedOut = HttpOperation::create(request, nullptr)->startSynchronous(); }).join();
    ASSERT_TRUE(timedOut && !*timedOut);
    EXPECT_EQ(timedOut->error().code, kHttpErrorTimedOut);

    auto held = HttpOperation::create(HttpRequest::get(server.url("silent")), nullptr);
    std::atomic<bool> returned {false};
    std::optional<Result<HttpResponse>> cancelled;
    std::thread worker([&] {
        cancelled = held->startSynchronous();
        returned = true;
    });
    // Two requests to /silent: the one that timed out above and the one this worker now waits on.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.requestCount("/silent") == 2; }));
    // The worker is still blocked inside startSynchronous.
    EXPECT_FALSE(returned);
    held->cancel(); // from the main thread, while the worker waits
    worker.join();
    ASSERT_TRUE(cancelled && !*cancelled);
    EXPECT_EQ(cancelled->error().code, kHttpErrorCancelled);
    EXPECT_TRUE(held->isCancelled());
    // Opening the gate lets the server's held threads finish before the transfer count is awaited.
    gate->open();
    ASSERT_TRUE(RunLoop::main().runUntil([] { return HttpClient::shared().activeTransferCount() == 0; }));
}

} // namespace

TEST_F(HttpClientTests, ADownloadThatRunsOutOfSpaceLeavesNoPartialFile) {
    server.addRanged("/big.bin", patterned(200'000));
    // The partial file on a disk that is full: every write fails for lack of space.
    std::filesystem::create_directories(partial.parent_path());
    // Every write through this link fails for lack of space.
    std::filesystem::create_symlink("/dev/full", partial);
    Outcome outcome;
    download("big.bin", outcome, true);
    ASSERT_TRUE(outcome.wait());
    ASSERT_FALSE(*outcome.result);
    EXPECT_EQ(outcome.result->error().code, kHttpErrorCannotWriteFile);
    // symlink_status looks at the link itself, so this proves the link was removed, not just that
    // writes failed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(partial)));
    EXPECT_FALSE(std::filesystem::exists(target));

    // With room again, the next try starts over and completes.
    Outcome again;
    download("big.bin", again, true);
    ASSERT_TRUE(again.wait());
    ASSERT_TRUE(*again.result);
    // With the link gone, the next try writes a real partial file and completes.
    EXPECT_EQ(readAll(target), patterned(200'000));
}

// A page of 120 pictures opened a connection for each at once, past what the server's accept
// queue held. At most six transfers run to one server, as browsers open connections; the rest
// begin in the order they were asked for as those end, and a cancelled one gives its turn up.
TEST_F(HttpClientTests, AtMostSixTransfersRunToOneServerAndTheOthersBeginInTurn) {
    // Twice the per-server limit, so six transfers must wait their turn.
    constexpr size_t kAsked = 12;
    constexpr size_t kAtOnce = HttpClient::kMaxConnectionsPerServer;
    static_assert(kAtOnce == 6);
    struct Held {
        std::vector<std::shared_ptr<FixtureGate>> gates;
        // Handed to each gate's wait so held handlers can be released if the test stops.
        std::atomic<bool> stopping {false};
    };
    auto held = std::make_shared<Held>();
    for (size_t i = 0; i < kAsked; ++i)
        held->gates.push_back(std::make_shared<FixtureGate>());
    // Whatever fails, no answer is left held.
    const auto openAll = [held] {
        for (const auto& gate : held->gates)
            gate->open();
    };
    struct AtEnd {
        std::function<void()> run;
        // Runs on every exit, including an ASSERT that returns early, so no server thread is left
        // waiting on a closed gate.
        ~AtEnd() { run(); }
    } atEnd {openAll};
    server.addPrefixHandler("/held/", [held](const FixtureRequest& request) {
        // "/held/" is six characters, so the rest of the path is the gate's index.
        held->gates.at(std::stoul(request.path.substr(6)))->wait(held->stopping);
        return FixtureResponse::text(request.path);
    });
    FixtureServer other;
    ASSERT_TRUE(other.start());
    other.addRoute("/free", FixtureResponse::text("free"));

    // Sized once: each completion holds its Outcome's address, which growing the vector would
    // move.
    std::vector<Outcome> outcomes(kAsked);
    std::vector<std::shared_ptr<HttpOperation>> operations;
    for (size_t i = 0; i < kAsked; ++i) {
        operations.push_back(HttpOperation::create(
            HttpRequest::get(server.url("held/" + std::to_string(i))), outcomes[i].completion()));
        operations.back()->start();
    }
    const auto arrived = [&] {
        std::vector<std::string> paths;
        for (const auto& request : server.requests())
            paths.push_back(request.path);
        return paths;
    };
    // Waits until the first six requests have reached the server.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return arrived().size() >= kAtOnce; }));
    // Another server is not held up by this one's.
    Outcome free;
    HttpOperation::create(HttpRequest::get(other.url("free")), free.completion())->start();
    ASSERT_TRUE(free.wait());
    ASSERT_TRUE(*free.result);
    auto first = arrived();
    std::sort(first.begin(), first.end());
    // The six that arrived first are the first six asked for.
    EXPECT_EQ(
        first, (std::vector<std::string> {"/held/0", "/held/1", "/held/2", "/held/3", "/held/4", "/held/5"}));

    // The last one, still queued, is cancelled before its turn comes.
    operations.back()->cancel(); // still waiting its turn
    // i runs from 0 to 4: opening gate i frees one connection, and the next arrival must be
    // request 6 + i, in the order they were asked for.
    for (size_t i = 0; i + kAtOnce + 1 < kAsked; ++i) {
        held->gates[i]->open();
        ASSERT_TRUE(outcomes[i].wait());
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return arrived().size() > kAtOnce + i; }));
        EXPECT_EQ(arrived().at(kAtOnce + i), "/held/" + std::to_string(kAtOnce + i));
    }
    // The remaining held answers are released together.
    openAll();
    for (size_t i = 0; i + 1 < kAsked; ++i) {
        ASSERT_TRUE(outcomes[i].wait());
        ASSERT_TRUE(*outcomes[i].result) << i;
        EXPECT_EQ(outcomes[i].response().body, "/held/" + std::to_string(i));
    }
    ASSERT_TRUE(outcomes.back().wait());
    EXPECT_EQ(outcomes.back().result->error().code, kHttpErrorCancelled);
    ASSERT_TRUE(RunLoop::main().runUntil([] { return HttpClient::shared().activeTransferCount() == 0; }));
    // Eleven arrived: the cancelled request never reached the server.
    EXPECT_EQ(arrived().size(), kAsked - 1) << "the cancelled one never reached the server";
    // The server never saw more than six connections open at once.
    EXPECT_EQ(server.mostConnectionsAtOnce(), int(kAtOnce));
}
