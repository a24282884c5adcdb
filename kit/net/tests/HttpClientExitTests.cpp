// The network thread at process exit. A thread that ends runs its thread-exit destructors; the
// TLS library keeps per-thread state behind one, and its own exit step frees that state for
// every thread. A network thread that ended while the process exited freed it a second time
// (a rare abort after every test had passed), so the thread must stop inside the exit step and
// never end.

#include "kit/dispatch/DispatchQueue.h"
#include "kit/net/HttpOperation.h"
#include "kit/net/MultipartFormData.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

constexpr const char* kMarkerVariable = "ZEPA_NETWORK_EXIT_MARKER";

std::atomic<pid_t> s_networkThread {0};

/// Set up in the thread that hands a completion to the main queue; its destructor runs only if
/// that thread ends, and leaves the marker file. Reads nothing a static destructor could free.
struct ThreadEndWatch {
    bool armed {false};
    ~ThreadEndWatch() {
        if (!armed) return;
        if (const char* marker = std::getenv(kMarkerVariable))
            ::close(::open(marker, O_CREAT | O_WRONLY, 0600));
    }
};

thread_local ThreadEndWatch t_watch;

/// Runs after the client's own exit step, as a library's exit step would: waits until the
/// network thread has either ended (its watch left the marker) or sleeps for good, so that an
/// ending thread is seen whether it ends before the process does or not.
void awaitTheNetworkThreadsFate() {
    const std::filesystem::path marker = std::getenv(kMarkerVariable);
    const std::string stat = "/proc/self/task/" + std::to_string(s_networkThread.load()) + "/stat";
    // Bounded only against a thread that never settles; either outcome ends the wait at once.
    for (int look = 0; look < 1'000'000; ++look) {
        if (std::filesystem::exists(marker)) return;
        std::ifstream in(stat);
        std::string line;
        if (!std::getline(in, line)) return; // gone: its watch has run
        const auto name = line.rfind(')'); // the state follows the thread's name
        if (name != std::string::npos && line.compare(name, 3, ") S") == 0) return;
        std::this_thread::yield();
    }
}

} // namespace

TEST(HttpClientExitTests, TheNetworkThreadNeverEndsWhileTheProcessExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test runs this body again in a fresh process: both use the parent's folder.
    std::optional<TempDir> dir;
    const char* inherited = std::getenv(kMarkerVariable);
    if (!inherited) dir.emplace();
    const std::filesystem::path marker = inherited ? std::filesystem::path(inherited) : *dir / "ended";
    ::setenv(kMarkerVariable, marker.c_str(), 1);
    EXPECT_EXIT(
        {
            // Before the first request makes the client, so that it runs after the client's step.
            std::atexit(awaitTheNetworkThreadsFate);
            RunLoop::main().setWakeUpHandler([] {
                if (DispatchQueue::isMainThread()) return;
                t_watch.armed = true;
                s_networkThread = ::gettid();
            });
            FixtureServer server;
            if (!server.start()) std::_Exit(2);
            server.addRoute("/form", FixtureResponse::text("ok"));
            // A multipart body: the transfer library draws its boundary from the TLS library's
            // random source, which sets up that library's state in the network thread.
            MultipartFormData parts;
            parts.appendPartWithFileData("raw bytes", "note", "note.txt", "text/plain");
            std::optional<Result<HttpResponse>> answer;
            HttpOperation::create(HttpRequest::postMultipart(server.url("form"), {{"uid", "7"}}, parts),
                [&answer](Result<HttpResponse> result) { answer = std::move(result); })
                ->start();
            if (!RunLoop::main().runUntil([&] { return answer.has_value() && s_networkThread != 0; })
                || !*answer)
                std::_Exit(3);
            server.stop();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the network thread ended during exit";
    ::unsetenv(kMarkerVariable);
}
