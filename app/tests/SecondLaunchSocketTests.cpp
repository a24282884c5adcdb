#include "tests/support/TiedChild.h"

#include "app/SecondLaunchSocket.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/UnixSocketAddress.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <optional>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/// A peer that connects and says nothing yet; blocking, so that it can wait for its answer.
int connectedPeer() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = UnixSocketAddress::at(SecondLaunchSocket::socketPath());
    EXPECT_TRUE(address && address->connect(fd));
    return fd;
}

using Message = SecondLaunchSocket::Message;
using Outcomes = SecondLaunchSocket::Outcomes;

class SecondLaunchSocketTests : public ::testing::Test {
protected:
    void SetUp() override {
        Sandbox::setHome(m_home.path());
        auto listener = SecondLaunchSocket::listen([this](const Message& message) {
            m_delivered.push_back(message);
            Outcomes outcomes;
            for (const auto& url : message.urls)
                outcomes.push_back(url == kUnknown
                        ? Result<void>(makeError("test", "nothing takes it", SecondLaunchSocket::kNotHandled))
                        : Result<void>());
            outcomes.resize(outcomes.size() + message.openedPushes.size());
            return outcomes;
        });
        ASSERT_TRUE(listener) << listener.error().message;
        m_listener = std::move(*listener);
    }

    /// Runs `work` on a thread of its own, as another launch would, while the main queue runs.
    template <typename Work> static auto asAnotherLaunch(Work work) {
        auto result = std::async(std::launch::async, std::move(work));
        RunLoop::main().runUntil(
            [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20.0);
        return result.get();
    }
    static Result<Outcomes> send(const Message& message) {
        return asAnotherLaunch([message] { return SecondLaunchSocket::send(message); });
    }
    static std::string sendRaw(const std::string& bytes) {
        return asAnotherLaunch([bytes] { return sendRawNow(bytes); });
    }

    /// Sends raw bytes as a peer would and returns what the app answered.
    static std::string sendRawNow(const std::string& bytes) {
        const int fd = connectedPeer();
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
    std::unique_ptr<SecondLaunchSocket> m_listener;
    std::vector<Message> m_delivered;
};

TEST_F(SecondLaunchSocketTests, AMessageReachesTheMainQueueAndOnlyTheOwnerMayConnect) {
    struct stat info { };
    ASSERT_EQ(::stat(SecondLaunchSocket::socketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    Message message {{"wx0123456789abcdef://resp/sendmessage?errCode=0&transaction=t1"},
        {Value(Value::Dict {{"d", Value(Value::Dict {{"ot", Value(4)}})}})}};
    // The app has acted on it by the time the sender hears that it was taken.
    ASSERT_TRUE(send(message));
    EXPECT_EQ(m_delivered, std::vector<Message> {message});
}

TEST_F(SecondLaunchSocketTests, EachItemOfAMessageHearsWhatBecameOfIt) {
    EXPECT_EQ(sendRaw(SecondLaunchSocket::encode({{"wx://a", kUnknown}, {Value::dict()}})),
        "ok\nnot handled\nok\n");
    const auto sent = send({{kUnknown, "wx://b"}, {}});
    ASSERT_TRUE(sent) << sent.error().message;
    ASSERT_EQ(sent->size(), 2u);
    ASSERT_FALSE((*sent)[0]);
    EXPECT_EQ((*sent)[0].error().code, SecondLaunchSocket::kNotHandled);
    EXPECT_TRUE((*sent)[1]);
}

TEST_F(SecondLaunchSocketTests, AMessageLargerThanTheAppTakesIsNotSent) {
    const Message cases[] = {
        {{"wx://" + std::string(SecondLaunchSocket::kMaxMessageBytes, 'a')}, {}},
        {std::vector<std::string>(SecondLaunchSocket::kMaxItems + 1, "wx://a"), {}},
    };
    for (const auto& message : cases) {
        const auto sent = send(message);
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().code, SecondLaunchSocket::kTooLarge);
    }
    EXPECT_TRUE(m_delivered.empty());
}

TEST_F(SecondLaunchSocketTests, IncompleteOversizedOrMalformedMessagesAreRefused) {
    using namespace std::string_literals;
    const std::string good = R"({"urls":["wx://a"],"pushes":[]})";
    const std::string cases[] = {
        // Exactly one message: nothing rides after a NUL byte, before it or after it.
        good + "\0"s,
        good + "\0"s + R"({"urls":["wx://b"],"pushes":[]})",
        good + "\0garbage"s,
        R"({"urls":["wx://a"],"pushes":[{"d":"x)" + "\0"s + R"("}]})", // a raw NUL inside a text
        // The same NUL written as an escape, in a link, a push message's text or one of its keys.
        R"({"urls":["wx://a\u0000b"],"pushes":[]})",
        R"({"urls":["wx://a"],"pushes":[{"d":{"l":["x\u0000"]}}]})",
        R"({"urls":["wx://a"],"pushes":[{"d\u0000":"x"}]})",
        good + good,
        good + "\n",
        " " + good,
        "\xef\xbb\xbf" + good,
        "",
        "{\"urls\":[\"wx://a\"],\"pushes\":[]", // cut short
        "{\"urls\":[\"wx://a\"]}", // no push list
        "{\"urls\":[\"--home\"],\"pushes\":[]}", // an option, not a URL
        "{\"urls\":[1],\"pushes\":[]}",
        "{\"urls\":[],\"pushes\":[[1]]}",
        "[\"wx://a\"]",
        "{\"urls\":[\"wx://" + std::string(SecondLaunchSocket::kMaxMessageBytes, 'a') + "\"],\"pushes\":[]}",
    };
    for (const auto& bytes : cases) {
        EXPECT_EQ(sendRaw(bytes), "") << bytes.substr(0, 60);
        EXPECT_FALSE(SecondLaunchSocket::decode(bytes)) << bytes.substr(0, 60);
    }
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(m_delivered.empty());

    // The listener still takes a good message afterwards.
    EXPECT_EQ(sendRaw(R"({"urls":["wx://ok"],"pushes":[]})"), "ok\n");
    ASSERT_EQ(m_delivered.size(), 1u);
    EXPECT_EQ(m_delivered[0].urls, std::vector<std::string> {"wx://ok"});
}

TEST_F(SecondLaunchSocketTests, ALaterListenerReplacesALeftSocketAndNoListenerFailsTheSend) {
    m_listener.reset();
    EXPECT_FALSE(::access(SecondLaunchSocket::socketPath().c_str(), F_OK) == 0);
    EXPECT_FALSE(send({{"wx://a"}, {}}));

    // A socket file left by a run that crashed is replaced.
    const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const auto address = UnixSocketAddress::at(SecondLaunchSocket::socketPath());
    ASSERT_TRUE(address && address->bind(left));
    ::close(left);
    EXPECT_FALSE(send({{"wx://b"}, {}}));
    auto again = SecondLaunchSocket::listen([this](const Message& message) {
        m_delivered.push_back(message);
        return Outcomes(message.urls.size());
    });
    ASSERT_TRUE(again);
    EXPECT_TRUE(send({{"wx://b"}, {}}));
    EXPECT_EQ(m_delivered.size(), 1u);
}

/// What the app answered the peer, once it closes its side.
std::string answerTo(int peer) {
    std::string answer;
    char buffer[64];
    for (ssize_t got; (got = ::recv(peer, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, size_t(got));
    return answer;
}

/// Sends the process's stderr into a file the test can read while it runs, and keeps a spare
/// descriptor so that a test that takes every other one away can still restore it.
class StderrToFile {
public:
    StderrToFile() {
        m_saved = ::dup(2);
        m_file = ::open((m_dir / "stderr").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ::dup2(m_file, 2);
    }
    ~StderrToFile() {
        ::dup2(m_saved, 2);
        ::close(m_saved);
        ::close(m_file);
    }
    /// What was written so far; opens no file.
    std::string text() const {
        std::string text;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(m_file, buffer, sizeof buffer, at);
            if (got <= 0) return text;
            text.append(buffer, size_t(got));
            at += got;
        }
    }

private:
    TempDir m_dir;
    int m_saved {-1};
    int m_file {-1};
};

/// Lets this process open no file numbered `limit` or above until it goes away.
class FileLimit {
public:
    explicit FileLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        rlimit lowered = m_old;
        lowered.rlim_cur = limit;
        m_set = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_old); }
    bool isSet() const { return m_set; }
    /// The lowest descriptor a new file would get now.
    static rlim_t nextFree() {
        const int probe = ::dup(0);
        ::close(probe);
        return rlim_t(probe);
    }

private:
    rlimit m_old {};
    bool m_set {false};
};

TEST_F(SecondLaunchSocketTests, APeerLetGoToMakeRoomHearsThatThereWereTooManyAtOnce) {
    std::vector<int> peers;
    for (size_t i = 0; i <= SecondLaunchSocket::kMaxConnections; ++i)
        peers.push_back(connectedPeer());
    // The oldest of the process that holds the most goes; the newest stays.
    EXPECT_EQ(asAnotherLaunch([&] { return answerTo(peers.front()); }), "too many at once\n");
    const std::string message = SecondLaunchSocket::encode({{"wx://late"}, {}});
    ASSERT_EQ(::send(peers.back(), message.data(), message.size(), MSG_NOSIGNAL), ssize_t(message.size()));
    ::shutdown(peers.back(), SHUT_WR);
    EXPECT_EQ(asAnotherLaunch([&] { return answerTo(peers.back()); }), "ok\n");
    for (int fd : peers)
        ::close(fd);
}

TEST_F(SecondLaunchSocketTests, AFloodOfRefusedPeersSaysSoInAFewLines) {
    constexpr int kFlood = 3000;
    StderrToFile log;
    asAnotherLaunch([] {
        for (int i = 0; i < kFlood; ++i)
            ::close(connectedPeer()); // an empty message
        return 0;
    });
    // The listener still takes a good message after the flood, and then says how many it left out.
    EXPECT_TRUE(send({{"wx://after"}, {}}));
    EXPECT_TRUE(
        RunLoop::main().runUntil([&] { return log.text().find("were left out") != std::string::npos; }));
    const std::string text = log.text();
    // A burst, then at most one a second, however long the flood took.
    EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 60) << text.substr(0, 2000);
}

TEST_F(SecondLaunchSocketTests, WithNoFileLeftALaunchWaitsAndIsTakenOnceThereIsOne) {
    StderrToFile log;
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = UnixSocketAddress::at(SecondLaunchSocket::socketPath());
    ASSERT_TRUE(address);
    {
        FileLimit none(FileLimit::nextFree());
        ASSERT_TRUE(none.isSet());
        ASSERT_TRUE(address->connect(peer));
        EXPECT_TRUE(RunLoop::main().runUntil([&] {
            return log.text().find("later launches wait: Too many open files") != std::string::npos;
        }));
    }
    const std::string message = SecondLaunchSocket::encode({{"wx://waited"}, {}});
    ASSERT_EQ(::send(peer, message.data(), message.size(), MSG_NOSIGNAL), ssize_t(message.size()));
    ::shutdown(peer, SHUT_WR);
    EXPECT_EQ(asAnotherLaunch([&] { return answerTo(peer); }), "ok\n");
    ::close(peer);
}

TEST_F(SecondLaunchSocketTests, AListenerThatCannotWaitSaysSoAndStopsListening) {
    StderrToFile log;
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = UnixSocketAddress::at(SecondLaunchSocket::socketPath());
    ASSERT_TRUE(address);
    {
        // Fewer descriptors than poll() is given: it fails.
        FileLimit one(1);
        ASSERT_TRUE(one.isSet());
        // The connection wakes a listener waiting in poll(); one that reached poll() only after
        // the limit was set has already stopped, and the connection is refused.
        const auto connected = address->connect(peer);
        EXPECT_TRUE(connected || connected.error().code == ECONNREFUSED) << connected.error().message;
        EXPECT_TRUE(RunLoop::main().runUntil(
            [&] { return log.text().find("cannot wait for later launches") != std::string::npos; }));
    }
    ::close(peer);
    const auto refused = send({{"wx://later"}, {}});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("does not listen"), std::string::npos) << refused.error().message;
    EXPECT_NE(log.text().find("they can no longer reach this one"), std::string::npos) << log.text();
}

TEST_F(SecondLaunchSocketTests, WithoutAPipeToWakeItTheListenerIsNotStarted) {
    m_listener.reset();
    std::optional<Result<std::unique_ptr<SecondLaunchSocket>>> listened;
    {
        // One descriptor is left: the pipe needs two.
        FileLimit one(FileLimit::nextFree() + 1);
        ASSERT_TRUE(one.isSet());
        listened = SecondLaunchSocket::listen([](const Message&) { return Outcomes(); });
    }
    ASSERT_FALSE(*listened);
    EXPECT_NE(listened->error().message.find("no pipe to wake the listener"), std::string::npos)
        << listened->error().message;
    EXPECT_FALSE(std::filesystem::exists(SecondLaunchSocket::socketPath()));
}

TEST_F(SecondLaunchSocketTests, ListeningLeavesTheProcessUmaskAlone) {
    m_listener.reset();
    // A child that dies at the first umask() call listens as the app does.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        if (!testsupport::tieToParent(parent)) ::_exit(1);
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_umask, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program {sizeof filter / sizeof filter[0], filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
            || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            ::_exit(77);
        auto listener = SecondLaunchSocket::listen([](const Message&) { return Outcomes(); });
        struct stat info { };
        const bool owner = listener && ::stat(SecondLaunchSocket::socketPath().c_str(), &info) == 0
            && S_ISSOCK(info.st_mode) && (info.st_mode & 0777) == 0600;
        listener = Result<std::unique_ptr<SecondLaunchSocket>>(makeError("test", "done"));
        ::_exit(owner ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "seccomp filters cannot be set here";
    ASSERT_FALSE(WIFSIGNALED(status)) << "the listener changed the umask (signal " << WTERMSIG(status) << ")";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the socket is not the owner's only";
}

} // namespace
