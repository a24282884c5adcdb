#include "app/LaunchHandoff.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char* kDomain = "launch";
constexpr const char* kAccepted = "ok\n";
constexpr size_t kMaxItems = 64;

Error failure(const std::string& message) {
    return makeError(kDomain, message);
}

/// The socket address of `path`; false when the path does not fit.
bool addressOf(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

/// Milliseconds left until `deadline`, at least 0.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

/// Reads until the peer closes its side, at most `cap` bytes, before `deadline`. Fails on a
/// larger message, a timeout or an error.
Result<std::string> readAll(int fd, size_t cap, std::chrono::steady_clock::time_point deadline) {
    std::string data;
    char buffer[4096];
    for (;;) {
        pollfd entry {fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return failure("the message did not come in time");
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failure(std::string("cannot read: ") + std::strerror(errno));
        if (got == 0) return data;
        if (data.size() + size_t(got) > cap) return failure("the message is too large");
        data.append(buffer, size_t(got));
    }
}

bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data.remove_prefix(size_t(sent));
    }
    return true;
}

} // namespace

std::filesystem::path LaunchHandoff::socketPath() {
    return Sandbox::home() / kSocketName;
}

std::string LaunchHandoff::encode(const Message& message) {
    Value::Array urls, pushes;
    for (const auto& url : message.urls)
        urls.emplace_back(url);
    for (const auto& push : message.openedPushes)
        pushes.push_back(push);
    Value document = Value::dict();
    document["urls"] = Value(std::move(urls));
    document["pushes"] = Value(std::move(pushes));
    auto text = JSON::write(document);
    return text ? *text : std::string();
}

Result<LaunchHandoff::Message> LaunchHandoff::decode(std::string_view text) {
    if (text.size() > kMaxMessageBytes) return failure("the message is too large");
    auto document = JSON::parse(text);
    if (!document || !document->isDict()) return failure("the message is not a JSON object");
    const Value& urls = (*document)["urls"];
    const Value& pushes = (*document)["pushes"];
    if (!urls.isArray() || !pushes.isArray()) return failure("the message lacks its lists");
    if (urls.asArray().size() + pushes.asArray().size() > kMaxItems)
        return failure("the message has too many items");
    Message message;
    for (const Value& url : urls.asArray()) {
        // The same shape the command line takes: a scheme and something after it.
        if (!url.isString() || url.asString().find(':') == std::string::npos
            || url.asString().starts_with("-"))
            return failure("the message has a URL that is not one");
        message.urls.push_back(url.asString());
    }
    for (const Value& push : pushes.asArray()) {
        if (!push.isDict()) return failure("the message has a push message that is no object");
        message.openedPushes.push_back(push);
    }
    return message;
}

Result<std::unique_ptr<LaunchHandoff>> LaunchHandoff::listen(Deliver deliver) {
    const auto path = socketPath();
    sockaddr_un address;
    if (!addressOf(path, address)) return failure("the home's path is too long for a socket");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failure(std::string("no socket: ") + std::strerror(errno));
    // The lock is ours: what is left there is an earlier run's socket.
    ::unlink(path.c_str());
    // Owner only from the start: the mode comes from the process's mask at bind.
    const mode_t mask = ::umask(0077);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(mask);
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0) {
        const std::string reason = std::strerror(errno);
        ::close(fd);
        return failure("cannot listen at " + path.string() + ": " + reason);
    }
    return std::unique_ptr<LaunchHandoff>(new LaunchHandoff(fd, path, std::move(deliver)));
}

LaunchHandoff::LaunchHandoff(int listenFd, std::filesystem::path path, Deliver deliver)
    : m_listenFd(listenFd)
    , m_path(std::move(path))
    , m_deliver(std::move(deliver)) {
    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0) m_wakePipe[0] = m_wakePipe[1] = -1;
    m_thread = std::thread([this] { acceptLoop(); });
}

LaunchHandoff::~LaunchHandoff() {
    if (m_wakePipe[1] >= 0) (void)!::write(m_wakePipe[1], "x", 1);
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listenFd);
    for (int fd : m_wakePipe)
        if (fd >= 0) ::close(fd);
    ::unlink(m_path.c_str());
}

void LaunchHandoff::acceptLoop() {
    for (;;) {
        pollfd entries[2] {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        const int ready = ::poll(entries, m_wakePipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (entries[1].revents & POLLIN)) return;
        if (!(entries[0].revents & POLLIN)) continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serve(fd);
        ::close(fd);
    }
}

void LaunchHandoff::serve(int fd) {
    ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
        logWarning(kDomain, "refused a launch message from another user");
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    auto text = readAll(fd, kMaxMessageBytes, deadline);
    if (!text) {
        logWarning(kDomain, "refused a launch message: " + text.error().message);
        return;
    }
    auto message = decode(*text);
    if (!message) {
        logWarning(kDomain, "refused a launch message: " + message.error().message);
        return;
    }
    DispatchQueue::main()->async([deliver = m_deliver, taken = std::move(*message)] { deliver(taken); });
    (void)sendAll(fd, kAccepted);
}

Result<void> LaunchHandoff::send(const Message& message) {
    const auto path = socketPath();
    sockaddr_un address;
    if (!addressOf(path, address)) return failure("the home's path is too long for a socket");
    const std::string text = encode(message);
    if (text.empty() || text.size() > kMaxMessageBytes)
        return failure("what was given is too large to hand over");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failure(std::string("no socket: ") + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer {fd};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return failure(
            "the running zepa does not listen at " + path.string() + " (" + std::strerror(errno) + ")");
    if (!sendAll(fd, text) || ::shutdown(fd, SHUT_WR) != 0)
        return failure("the running zepa did not take it");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    auto answer = readAll(fd, 16, deadline);
    if (!answer || *answer != kAccepted) return failure("the running zepa refused it");
    return {};
}
