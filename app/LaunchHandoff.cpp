/*
 * Hands a later launch's URLs and opened push messages to the process that is already running,
 * over a Unix stream socket in the sandbox home that only this user may reach. The sender encodes
 * the message as JSON, writes it, closes its writing side and waits for a short answer. The
 * listener's thread accepts peers of the same user and reads each one until it closes. It then
 * decodes the message and posts it to the main queue with a Ticket. The main queue's task calls
 * deliver and wakes the thread through a pipe, and the thread answers "ok" or "not handled" and
 * closes the peer.
 */
#include "app/LaunchHandoff.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"

#include <algorithm>
#include <atomic>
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
constexpr const char* kNotHandledAnswer = "not handled\n";
// Counts URLs and push messages together; decode refuses a message with more than this many.
constexpr size_t kMaxItems = 64;

using SteadyClock = std::chrono::steady_clock;

/// A message handed to the main queue: whichever comes first, the main queue claiming it or the
/// listener giving up on it, decides; the other side then leaves it alone.
struct Ticket {
    // Pending moves to exactly one of Claimed or Expired; whichever call comes second fails and
    // changes nothing.
    enum State { Pending, Claimed, Expired };
    std::atomic<int> state {Pending};
    // Set by the main queue after handled, so a thread that sees done true reads the final handled
    // value.
    std::atomic<bool> done {false};
    std::atomic<bool> handled {false};

    bool claim() {
        int expected = Pending;
        return state.compare_exchange_strong(expected, Claimed);
    }
    bool expire() {
        int expected = Pending;
        return state.compare_exchange_strong(expected, Expired);
    }
};

/// One peer: its bytes so far until it closes its side, then the message's ticket.
struct Connection {
    int fd;
    // The read deadline at first; once the message is handed over, it becomes the deadline for the
    // main queue to claim it.
    SteadyClock::time_point deadline;
    std::string data;
    // Null while still reading; once set, the message was decoded and posted and the socket is no
    // longer polled.
    std::shared_ptr<Ticket> ticket;
};

Error failure(const std::string& message) {
    return makeError(kDomain, message);
}

/// The socket address of `path`; false when the path does not fit.
bool addressOf(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // Leaves room for the terminating zero, so a path that fills sun_path exactly is refused.
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

/// Milliseconds left until `deadline`, at least 0.
int remainingMs(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    // Adds one so poll does not wake just before the deadline: 2.7 ms left truncates to 2 and
    // gives 3; a passed deadline gives 0, a poll that returns at once.
    return left.count() > 0 ? int(left.count()) + 1 : 0;
}

/// Reads until the peer closes its side, at most `cap` bytes, before `deadline`. Fails on a
/// larger message, a timeout or an error.
Result<std::string> readAll(int fd, size_t cap, SteadyClock::time_point deadline) {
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
        // Zero bytes is the peer's orderly close, which ends the message.
        if (got == 0) return data;
        if (data.size() + size_t(got) > cap) return failure("the message is too large");
        data.append(buffer, size_t(got));
    }
}

bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a peer that has gone away into an error instead of a SIGPIPE.
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data.remove_prefix(size_t(sent));
    }
    return true;
}

} // namespace

/// What the listener's thread and the main queue's tasks share: the pipe that wakes the thread.
struct LaunchHandoff::Shared {
    int wake[2] {-1, -1};
    std::atomic<bool> stopping {false};

    Shared() {
        // If the pipe cannot be made, both ends stay -1: wakeUp writes nothing and poll skips the
        // negative entry.
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
    }
    ~Shared() {
        for (int fd : wake)
            if (fd >= 0) ::close(fd);
    }
    void wakeUp() const {
        // A failed write to the nonblocking pipe means the pipe is full, so its read end is
        // already readable and the thread wakes anyway.
        if (wake[1] >= 0) (void)!::write(wake[1], "x", 1);
    }
};

// Sender and listener meet at this same path.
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
    // An empty string marks a failed write; send refuses it.
    return text ? *text : std::string();
}

Result<LaunchHandoff::Message> LaunchHandoff::decode(std::string_view text) {
    // Checked before parsing, so an oversized text is never parsed.
    if (text.size() > kMaxMessageBytes) return failure("the message is too large");
    auto document = JSON::parse(text);
    if (!document || !document->isDict()) return failure("the message is not a JSON object");
    const Value& urls = (*document)["urls"];
    const Value& pushes = (*document)["pushes"];
    if (!urls.isArray() || !pushes.isArray()) return failure("the message lacks its lists");
    // Both lists count together: 40 URLs and 25 pushes make 65, which is refused.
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
        // Push messages are kept as whole JSON objects; only their shape is checked here.
        if (!push.isDict()) return failure("the message has a push message that is no object");
        message.openedPushes.push_back(push);
    }
    return message;
}

Result<std::unique_ptr<LaunchHandoff>> LaunchHandoff::listen(Deliver deliver) {
    const auto path = socketPath();
    sockaddr_un address;
    if (!addressOf(path, address)) return failure("the home's path is too long for a socket");
    // Not blocking: the thread takes every waiting peer, then goes back to poll.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return failure(std::string("no socket: ") + std::strerror(errno));
    // The lock is ours: what is left there is an earlier run's socket.
    ::unlink(path.c_str());
    // Owner only from the start: the mode comes from the process's mask at bind.
    const mode_t mask = ::umask(0077);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(mask);
    // chmod sets exactly 0600; errno is saved before close can change it.
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        const std::string reason = std::strerror(errno);
        ::close(fd);
        return failure("cannot listen at " + path.string() + ": " + reason);
    }
    return std::unique_ptr<LaunchHandoff>(new LaunchHandoff(fd, path, std::move(deliver)));
}

LaunchHandoff::LaunchHandoff(int listenFd, std::filesystem::path path, Deliver deliver)
    : m_listenFd(listenFd)
    , m_path(std::move(path))
    , m_deliver(std::move(deliver))
    , m_shared(std::make_shared<Shared>()) {
    // Started last, after every member the thread reads is in place; the thread uses this until
    // the destructor joins it.
    m_thread = std::thread([this] { serveLoop(); });
}

LaunchHandoff::~LaunchHandoff() {
    // The flag is raised before the wake, so the thread sees it as soon as poll returns.
    m_shared->stopping = true;
    m_shared->wakeUp();
    // Joined before the listening socket closes, because the thread still polls it.
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listenFd);
    ::unlink(m_path.c_str());
}

void LaunchHandoff::serveLoop() {
    std::vector<Connection> connections;
    // Erasing shifts the later entries down, which is why the scan below walks from the back.
    auto drop = [&](size_t index) {
        ::close(connections[index].fd);
        connections.erase(connections.begin() + std::ptrdiff_t(index));
    };
    auto answer = [&](size_t index) {
        (void)sendAll(
            connections[index].fd, connections[index].ticket->handled ? kAccepted : kNotHandledAnswer);
        drop(index);
    };
    // A complete message goes to the main queue; the peer waits for what the app made of it.
    auto hand = [&](Connection& connection) {
        auto message = decode(connection.data);
        if (!message) {
            logWarning(kDomain, "refused a launch message: " + message.error().message);
            // A bad message closes the peer with no answer, so its read gets nothing and send
            // reports a refusal.
            return false;
        }
        auto ticket = std::make_shared<Ticket>();
        connection.ticket = ticket;
        // This deadline bounds only the wait for a claim; a claimed ticket waits for done with no
        // limit.
        connection.deadline = SteadyClock::now() + std::chrono::milliseconds(kTimeoutMs);
        DispatchQueue::main()->async(
            [deliver = m_deliver, ticket, shared = m_shared, taken = std::move(*message)] {
                // Fails when the thread expired the ticket first, so a message whose peer was
                // dropped is never delivered.
                if (!ticket->claim()) return;
                // handled is stored before done, so the thread never answers with a stale value.
                ticket->handled = deliver(taken);
                ticket->done = true;
                shared->wakeUp();
            });
        return true;
    };
    // Reads what has come; false once the connection is done with (refused).
    auto readFrom = [&](Connection& connection) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) continue;
            // No more bytes for now; the connection stays and waits for the next poll.
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (got < 0) {
                logWarning(
                    kDomain, std::string("refused a launch message: cannot read: ") + std::strerror(errno));
                return false;
            }
            // The peer closed its side, so the whole message has come; the result of hand decides
            // whether to keep the connection.
            if (got == 0) return hand(connection);
            if (connection.data.size() + size_t(got) > kMaxMessageBytes) {
                logWarning(kDomain, "refused a launch message: the message is too large");
                return false;
            }
            connection.data.append(buffer, size_t(got));
        }
    };
    auto accept = [&] {
        for (;;) {
            // The socket does not block, so this takes every waiting peer and stops on EAGAIN or
            // any other error.
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR) continue;
                return;
            }
            ucred peer {};
            socklen_t size = sizeof peer;
            // Peers of another effective user are closed unread.
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
                logWarning(kDomain, "refused a launch message from another user");
                ::close(fd);
                continue;
            }
            if (connections.size() >= kMaxConnections) {
                // The oldest peer that is still only reading makes room.
                auto oldest = std::find_if(
                    connections.begin(), connections.end(), [](const Connection& c) { return !c.ticket; });
                // Every slot is waiting for the main queue, so the newcomer is closed instead.
                if (oldest == connections.end()) {
                    ::close(fd);
                    continue;
                }
                logWarning(kDomain, "refused a launch message: too many at once");
                drop(size_t(oldest - connections.begin()));
            }
            connections.push_back(
                {fd, SteadyClock::now() + std::chrono::milliseconds(kTimeoutMs), {}, nullptr});
        }
    };

    for (;;) {
        // Entries 0 and 1 are the listening socket and the wake pipe; entry i+2 belongs to
        // connection i.
        std::vector<pollfd> entries {{m_listenFd, POLLIN, 0}, {m_shared->wake[0], POLLIN, 0}};
        // -1 blocks until an event when no connection has a running deadline.
        int timeout = -1;
        for (const auto& connection : connections) {
            // Waiting for the app, the socket has nothing more to say (poll skips -1).
            entries.push_back({connection.ticket ? -1 : connection.fd, POLLIN, 0});
            // A claimed ticket has no deadline; only the wake from its task ends the wait.
            if (connection.ticket && connection.ticket->state != Ticket::Pending) continue;
            const int left = remainingMs(connection.deadline);
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        const int ready = ::poll(entries.data(), nfds_t(entries.size()), timeout);
        // On EINTR, ready is negative, so no events count but deadlines are still checked below.
        if (ready < 0 && errno != EINTR) break;
        if (m_shared->stopping) break;
        if (ready > 0 && (entries[1].revents & POLLIN)) {
            char drain[64];
            // Drained before the scan, so a done set after this point leaves a fresh byte for the
            // next poll.
            while (::read(m_shared->wake[0], drain, sizeof drain) > 0) { }
        }
        const auto now = SteadyClock::now();
        // From the back, so that dropping one keeps the indices of those before it.
        for (size_t i = connections.size(); i-- > 0;) {
            Connection& connection = connections[i];
            // After a timeout or EINTR, only deadlines act.
            const short events = ready > 0 ? entries[i + 2].revents : 0;
            if (!connection.ticket) {
                if ((events & (POLLIN | POLLHUP | POLLERR)) && !readFrom(connection)) {
                    drop(i);
                } else if (!connection.ticket && now >= connection.deadline) {
                    logWarning(kDomain, "refused a launch message: the message did not come in time");
                    drop(i);
                }
            } else if (connection.ticket->done) {
                answer(i);
            } else if (now >= connection.deadline && connection.ticket->expire()) {
                logWarning(kDomain, "refused a launch message: the app did not take it in time");
                drop(i);
            }
        }
        // Accepted last, so the connections added at the back are not matched against this round's
        // entries.
        if (ready > 0 && (entries[0].revents & POLLIN)) accept();
    }
    // Messages the main queue has not reached yet are dropped with their peers.
    for (auto& connection : connections) {
        // Pending tickets expire, so their queued tasks skip deliver; claimed ones still run but
        // their peers get no answer.
        if (connection.ticket) connection.ticket->expire();
        ::close(connection.fd);
    }
}

Result<void> LaunchHandoff::send(const Message& message) {
    const auto path = socketPath();
    sockaddr_un address;
    if (!addressOf(path, address)) return failure("the home's path is too long for a socket");
    const std::string text = encode(message);
    if (text.empty() || text.size() > kMaxMessageBytes)
        return failure("what was given is too large to hand over");
    // What goes over may hold logins: only to this user's socket and this user's process.
    struct stat info { };
    // lstat does not follow a link, so a symlink at the path fails the socket and owner check
    // below.
    if (::lstat(path.c_str(), &info) != 0)
        return failure(
            "the running zepa does not listen at " + path.string() + " (" + std::strerror(errno) + ")");
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid())
        return failure(path.string() + " is not a socket of this user");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failure(std::string("no socket: ") + std::strerror(errno));
    // Closes fd on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer {fd};
    // One deadline for the whole exchange; SO_SNDTIMEO only limits each blocking send.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kSendTimeoutMs);
    // Splits the milliseconds: 2500 ms would give 2 s and 500000 µs.
    const timeval limit {kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return failure(
            "the running zepa does not listen at " + path.string() + " (" + std::strerror(errno) + ")");
    ucred peer {};
    socklen_t size = sizeof peer;
    // The file's owner was checked above; this checks the process actually at the other end.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid())
        return failure("the process listening at " + path.string() + " is another user's");
    // Shutting the writing side marks the end of the message, which the listener waits for.
    if (!sendAll(fd, text) || ::shutdown(fd, SHUT_WR) != 0)
        return failure("the running zepa did not take it");
    // The answers are 3 and 12 bytes, so 16 is enough for either.
    auto answer = readAll(fd, 16, deadline);
    if (answer && *answer == kAccepted) return {};
    if (answer && *answer == kNotHandledAnswer)
        return makeError(kDomain, "the running zepa has nothing that handles it", kNotHandled);
    // A timeout, a read error, the empty answer to a refused message or any other text ends here.
    return failure("the running zepa refused it");
}
