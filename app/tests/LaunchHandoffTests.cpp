/*
 * Checks the handoff that passes one launch's message to the running app over a Unix socket. SetUp
 * points the sandbox home at a temporary folder and starts a listener. Its handler records each
 * message and accepts it only if the first URL is present and is not `kUnknown`. Sends run on
 * their own thread through `std::async` while the main run loop turns, since delivery happens on
 * the main queue and the sender waits for the answer. Raw peer writes check that malformed,
 * cut-short or oversized bytes get no answer and reach no handler, while a good message gets
 * "ok\n".
 */
#include "app/LaunchHandoff.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Sandbox.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Message = LaunchHandoff::Message;

class LaunchHandoffTests : public ::testing::Test {
protected:
    void SetUp() override {
        Sandbox::setHome(m_home.path());
        auto listener = LaunchHandoff::listen([this](const Message& message) {
            m_delivered.push_back(message);
            // The returned bool is the handler's verdict: false for an empty URL list or when the
            // first URL is `kUnknown`.
            return !message.urls.empty() && message.urls[0] != kUnknown;
        });
        ASSERT_TRUE(listener) << listener.error().message;
        m_listener = std::move(*listener);
    }

    /// Runs `work` on a thread of its own, as another launch would, while the main queue runs.
    template <typename Work> static auto asAnotherLaunch(Work work) {
        auto result = std::async(std::launch::async, std::move(work));
        // Polling the future with a zero wait keeps the main queue running, so the handler can run
        // while the sender blocks. Without it the send could never be answered; the wait is capped
        // at 20 seconds.
        RunLoop::main().runUntil(
            [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20.0);
        return result.get();
    }
    static Result<void> send(const Message& message) {
        return asAnotherLaunch([message] { return LaunchHandoff::send(message); });
    }
    static std::string sendRaw(const std::string& bytes) {
        return asAnotherLaunch([bytes] { return sendRawNow(bytes); });
    }

    /// Sends raw bytes as a peer would and returns what the app answered.
    static std::string sendRawNow(const std::string& bytes) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string path = LaunchHandoff::socketPath().string();
        // `size() + 1` copies the terminating NUL as well.
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t sent = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (sent <= 0) break; // refused mid-way: the app closed its side
            at += size_t(sent);
        }
        ::shutdown(fd, SHUT_WR);
        std::string answer;
        char buffer[64];
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, size_t(got));
        ::close(fd);
        return answer;
    }

    static constexpr const char* kUnknown = "unknown://x";
    TempDir m_home;
    std::unique_ptr<LaunchHandoff> m_listener;
    std::vector<Message> m_delivered;
};

TEST_F(LaunchHandoffTests, AMessageReachesTheMainQueueAndOnlyTheOwnerMayConnect) {
    struct stat info { };
    ASSERT_EQ(::stat(LaunchHandoff::socketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // Only the owner may read and write the socket.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    Message message {{"wx0123456789abcdef://resp/sendmessage?errCode=0&transaction=t1"},
        {Value(Value::Dict {{"d", Value(Value::Dict {{"ot", Value(4)}})}})}};
    // The app has acted on it by the time the sender hears that it was taken.
    ASSERT_TRUE(send(message));
    EXPECT_EQ(m_delivered, std::vector<Message> {message});
}

TEST_F(LaunchHandoffTests, IncompleteOversizedOrMalformedMessagesAreRefused) {
    const std::string cases[] = {
        "",
        "{\"urls\":[\"wx://a\"],\"pushes\":[]", // cut short
        "{\"urls\":[\"wx://a\"]}", // no push list
        "{\"urls\":[\"--home\"],\"pushes\":[]}", // an option, not a URL
        "{\"urls\":[1],\"pushes\":[]}",
        "{\"urls\":[],\"pushes\":[[1]]}",
        "[\"wx://a\"]",
        "{\"urls\":[\"wx://" + std::string(LaunchHandoff::kMaxMessageBytes, 'a') + "\"],\"pushes\":[]}",
    };
    for (const auto& bytes : cases) {
        EXPECT_EQ(sendRaw(bytes), "") << bytes.substr(0, 60);
        // The decoder refuses the same bytes the listener refused, so both checks agree on each
        // case.
        EXPECT_FALSE(LaunchHandoff::decode(bytes)) << bytes.substr(0, 60);
    }
    // Any delivery queued by mistake would run here and show up in `m_delivered`.
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(m_delivered.empty());

    // The listener still takes a good message afterwards.
    EXPECT_EQ(sendRaw(R"({"urls":["wx://ok"],"pushes":[]})"), "ok\n");
    ASSERT_EQ(m_delivered.size(), 1u);
    EXPECT_EQ(m_delivered[0].urls, std::vector<std::string> {"wx://ok"});
}

TEST_F(LaunchHandoffTests, ALaterListenerReplacesALeftSocketAndNoListenerFailsTheSend) {
    m_listener.reset();
    // Dropping the listener removes its socket file.
    EXPECT_FALSE(::access(LaunchHandoff::socketPath().c_str(), F_OK) == 0);
    EXPECT_FALSE(send({{"wx://a"}, {}}));

    // A socket file left by a run that crashed is replaced.
    const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string path = LaunchHandoff::socketPath().string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Bound but never listening, then closed, this leaves a socket file that nobody accepts on.
    // The next send fails until a new listener replaces the file.
    ASSERT_EQ(::bind(left, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(left);
    EXPECT_FALSE(send({{"wx://b"}, {}}));
    auto again = LaunchHandoff::listen([this](const Message& message) {
        m_delivered.push_back(message);
        return true;
    });
    ASSERT_TRUE(again);
    EXPECT_TRUE(send({{"wx://b"}, {}}));
    // Only the message sent after the new listener started arrives.
    EXPECT_EQ(m_delivered.size(), 1u);
}

} // namespace
