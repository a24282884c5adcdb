#include "app/SecondLaunchSocket.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/UnixSocketAddress.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kDomain = "launch";
// The answer: one line per item, or the too-many line for the whole message.
constexpr std::string_view kAccepted = "ok";
constexpr std::string_view kNotHandledAnswer = "not handled";
constexpr std::string_view kRefusedAnswer = "refused: ";
constexpr std::string_view kTooManyAnswer = "too many at once\n";
constexpr size_t kMaxReasonBytes = 300;
constexpr size_t kMaxAnswerBytes = SecondLaunchSocket::kMaxItems * (kMaxReasonBytes + 16);
/// Bytes a peer let go may still have on its way, read and dropped before its socket closes.
constexpr size_t kMaxDrainBytes = SecondLaunchSocket::kMaxMessageBytes + 4096;
/// Peers taken from the backlog in one round: a flood of them cannot keep the thread from those
/// it holds.
constexpr size_t kMaxAcceptsPerRound = SecondLaunchSocket::kMaxConnections;
/// How long the listener leaves its socket alone when no file can be opened, instead of waking
/// for the same peer again at once.
constexpr auto kAcceptPause = std::chrono::milliseconds(250);
/// Warnings about refused peers: this many at once, then one a second.
constexpr int kWarningBurst = 10;
constexpr auto kWarningInterval = std::chrono::seconds(1);

using SteadyClock = std::chrono::steady_clock;

/// A message handed to the main queue: whichever comes first, the main queue claiming it or the
/// listener giving up on it, decides; the other side then leaves it alone. The outcome is the
/// main queue's until `done` is set, then the listener's.
struct Ticket {
    enum State { Pending, Claimed, Expired };
    std::atomic<int> state {Pending};
    std::atomic<bool> done {false};
    SecondLaunchSocket::Outcomes outcome;

    bool claim() {
        int expected = Pending;
        return state.compare_exchange_strong(expected, Claimed);
    }
    bool expire() {
        int expected = Pending;
        return state.compare_exchange_strong(expected, Expired);
    }
};

Error failure(const std::string& message) {
    return makeError(kDomain, message);
}

/// Whether a text anywhere in the value, a key or a value, holds a NUL: written as \u0000 it
/// reaches the app as the raw byte would, and a C string read from it ends there.
bool holdsNul(const Value& value) {
    if (value.isString()) return value.asString().find('\0') != std::string::npos;
    if (value.isArray())
        return std::any_of(
            value.asArray().begin(), value.asArray().end(), [](const Value& item) { return holdsNul(item); });
    if (value.isDict())
        return std::any_of(value.asDict().begin(), value.asDict().end(), [](const auto& entry) {
            return entry.first.find('\0') != std::string::npos || holdsNul(entry.second);
        });
    return false;
}

/// Milliseconds left until `deadline`, at least 0.
int remainingMs(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? int(left.count()) + 1 : 0;
}

/// Reads until the peer closes its side, at most `cap` bytes, before `deadline`. Fails on a
/// larger message, a timeout, or an error before anything came: what came before an error (a
/// peer that closed with bytes of ours unread resets the connection after its answer) is kept.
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
        if (got < 0 && !data.empty()) return data;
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

Error tooManyAtOnce() {
    return makeError(kDomain, "the running zepa was serving too many launches at once",
        SecondLaunchSocket::kTooManyAtOnce);
}

/// What the peer hears of the app's outcomes: a line each.
std::string answerFor(const SecondLaunchSocket::Outcomes& outcomes) {
    std::string answer;
    for (const auto& outcome : outcomes) {
        if (outcome) {
            answer += kAccepted;
        } else if (outcome.error().code == SecondLaunchSocket::kNotHandled) {
            answer += kNotHandledAnswer;
        } else {
            std::string reason = escapedForLog(outcome.error().message);
            if (reason.size() > kMaxReasonBytes) reason = reason.substr(0, kMaxReasonBytes) + "...";
            answer += std::string(kRefusedAnswer) + reason;
        }
        answer += '\n';
    }
    return answer;
}

/// One item's line of the answer, without its end.
std::optional<Result<void>> itemOutcomeOf(std::string_view line) {
    if (line == kAccepted) return Result<void>();
    if (line == kNotHandledAnswer)
        return Result<void>(makeError(
            kDomain, "the running zepa has nothing that handles it", SecondLaunchSocket::kNotHandled));
    if (!line.starts_with(kRefusedAnswer)
        || std::any_of(line.begin(), line.end(), [](char c) { return (unsigned char)c < 0x20; }))
        return std::nullopt;
    line.remove_prefix(kRefusedAnswer.size());
    return Result<void>(makeError(kDomain, std::string(line), SecondLaunchSocket::kRefused));
}

/// What the sender makes of the answer to a message of `items` items. One line for several
/// items answers for all of them.
Result<SecondLaunchSocket::Outcomes> outcomesOf(const Result<std::string>& answer, size_t items) {
    if (!answer || answer->empty())
        return failure("the running zepa closed the connection without an answer");
    if (*answer == kTooManyAnswer) return tooManyAtOnce();
    const Error unreadable = failure("the running zepa gave an answer that does not read");
    std::string_view text(*answer);
    if (!text.ends_with('\n')) return unreadable;
    SecondLaunchSocket::Outcomes outcomes;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        auto outcome = itemOutcomeOf(text.substr(0, end));
        if (!outcome) return unreadable;
        outcomes.push_back(std::move(*outcome));
        text.remove_prefix(end + 1);
    }
    if (outcomes.size() == 1 && items > 1) outcomes.resize(items, outcomes.front());
    if (outcomes.size() != items) return unreadable;
    return outcomes;
}

/// Binds `fd` at `path` with mode 0600 without touching the process's umask, which the files
/// other threads make at the same time depend on: bound inside a fresh folder of mode 0700 beside
/// it, where nobody else can reach the socket while its mode is set, then renamed into place,
/// which also replaces a socket an earlier run left there in one step.
Result<void> bindPrivately(int fd, const std::filesystem::path& path) {
    std::string folder = (path.parent_path() / ".zXXXXXX").string();
    if (!::mkdtemp(folder.data()))
        return failure("cannot make a folder beside " + path.string() + ": " + std::strerror(errno));
    const auto inside = std::filesystem::path(folder) / "s";
    Result<void> bound;
    auto address = UnixSocketAddress::at(inside);
    if (!address) {
        bound = failure("cannot listen at " + path.string() + ": " + address.error().message);
    } else if (!address->bind(fd) || ::fchmodat(address->folder(), address->name().c_str(), 0600, 0) != 0
        || ::renameat(address->folder(), address->name().c_str(), AT_FDCWD, path.c_str()) != 0) {
        bound = failure("cannot listen at " + path.string() + ": " + std::strerror(errno));
        ::unlinkat(address->folder(), address->name().c_str(), 0);
    }
    ::rmdir(folder.c_str());
    return bound;
}

/// One connection of the listener: the peer's bytes until it closes its side, then its message's
/// ticket. Owns its socket.
class Peer {
public:
    enum class Reading { More, Complete, Failed };

    Peer(int fd, pid_t process)
        : m_fd(fd)
        , m_process(process) { }
    Peer(Peer&& other) noexcept { *this = std::move(other); }
    Peer& operator=(Peer&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        m_process = other.m_process;
        m_deadline = other.m_deadline;
        m_data = std::move(other.m_data);
        m_complete = other.m_complete;
        m_ticket = std::move(other.m_ticket);
        return *this;
    }
    ~Peer() {
        if (m_fd >= 0) letGo();
    }

    int fd() const { return m_fd; }
    pid_t process() const { return m_process; }
    SteadyClock::time_point deadline() const { return m_deadline; }
    /// Still sending: neither its whole message nor its ticket is here.
    bool isSending() const { return !m_complete && !m_ticket; }
    bool isComplete() const { return m_complete; }
    const std::shared_ptr<Ticket>& ticket() const { return m_ticket; }

    /// Reads what has come without waiting; on Failed, `why` says why.
    Reading read(std::string& why) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Reading::More;
            if (got < 0) {
                why = std::string("cannot read: ") + std::strerror(errno);
                return Reading::Failed;
            }
            if (got == 0) {
                m_complete = true;
                return Reading::Complete;
            }
            if (m_data.size() + size_t(got) > SecondLaunchSocket::kMaxMessageBytes) {
                why = "the message is too large";
                return Reading::Failed;
            }
            m_data.append(buffer, size_t(got));
        }
    }
    const std::string& data() const { return m_data; }

    /// The app has its message now; the peer waits for what it made of it.
    void waitFor(std::shared_ptr<Ticket> ticket) {
        m_ticket = std::move(ticket);
        m_deadline = SteadyClock::now() + std::chrono::milliseconds(SecondLaunchSocket::kTimeoutMs);
    }

    /// A peer that went away hears nothing, and there is nobody else to tell.
    void answer(std::string_view text) const { sendAll(m_fd, text); }

private:
    /// Closes the socket without resetting the connection: a socket closed with bytes of the
    /// peer's unread makes the peer's next read fail, which could cost it the answer. The bytes
    /// on their way are read and dropped first, up to a bound, so that a peer that goes on
    /// sending cannot hold the thread.
    void letGo() {
        ::shutdown(m_fd, SHUT_WR);
        char buffer[4096];
        for (size_t drained = 0; drained < kMaxDrainBytes;) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            drained += size_t(got);
        }
        ::close(m_fd);
    }

    int m_fd {-1};
    pid_t m_process {0};
    SteadyClock::time_point m_deadline {
        SteadyClock::now() + std::chrono::milliseconds(SecondLaunchSocket::kTimeoutMs)};
    std::string m_data;
    bool m_complete {false};
    std::shared_ptr<Ticket> m_ticket;
};

/// The listener's warnings: a flood of refused peers must not flood the log. A burst of
/// kWarningBurst lines, then one per kWarningInterval; those left out are counted in a line of
/// their own once there is room again.
class WarningBudget {
public:
    void warn(const std::string& message) {
        refill();
        if (m_tokens == 0) {
            ++m_leftOut;
            return;
        }
        sayLeftOut();
        --m_tokens;
        logWarning(kDomain, message);
    }

    /// Says how many were left out, when there is room for it.
    void flush() {
        refill();
        if (m_tokens > 0 && m_leftOut > 0) {
            --m_tokens;
            sayLeftOut();
        }
    }

    /// When flush() will have something to say; nothing when it has nothing.
    std::optional<SteadyClock::time_point> nextFlush() const {
        if (m_leftOut == 0) return std::nullopt;
        return m_tokens > 0 ? SteadyClock::now() : m_refilled + kWarningInterval;
    }

private:
    void sayLeftOut() {
        if (m_leftOut == 0) return;
        logWarning(kDomain, std::to_string(m_leftOut) + " more warnings about launch messages were left out");
        m_leftOut = 0;
    }

    void refill() {
        const auto now = SteadyClock::now();
        const auto earned = (now - m_refilled) / kWarningInterval;
        if (earned <= 0) return;
        m_tokens = int(std::min<int64_t>(kWarningBurst, m_tokens + earned));
        m_refilled = now;
    }

    int m_tokens {kWarningBurst};
    SteadyClock::time_point m_refilled {SteadyClock::now()};
    size_t m_leftOut {0};
};

} // namespace

/// What the listener's thread and the main queue's tasks share: the pipe that wakes the thread.
struct SecondLaunchSocket::Shared {
    int wake[2] {-1, -1};
    std::atomic<bool> stopping {false};

    ~Shared() {
        for (int fd : wake)
            if (fd >= 0) ::close(fd);
    }
    void wakeUp() const {
        // A full pipe has woken the thread already; nothing else can go wrong here.
        [[maybe_unused]] const ssize_t written = ::write(wake[1], "x", 1);
    }
};

/// The listener's thread: owns the listening socket and its peers, and runs rounds of wait,
/// settle every peer (read, hand over, answer, give up), accept.
class SecondLaunchSocket::Server {
public:
    Server(int listenFd, Deliver deliver, std::shared_ptr<Shared> shared)
        : m_listenFd(listenFd)
        , m_deliver(std::move(deliver))
        , m_shared(std::move(shared)) { }
    ~Server() { stopListening(); }

    void run() {
        while (!m_shared->stopping && m_listenFd >= 0) {
            auto entries = waitForEvents();
            if (!entries || m_shared->stopping) break;
            drainWakePipe(*entries);
            settlePeers(*entries);
            if ((*entries)[0].revents & POLLIN) acceptPeers();
            m_warnings.flush();
        }
        // Messages the main queue has not reached yet are dropped with their peers.
        for (auto& peer : m_peers)
            if (peer.ticket()) peer.ticket()->expire();
        m_peers.clear();
    }

private:
    /// Waits for the socket, the wake pipe, a peer or the next deadline; the poll entries with
    /// what happened, nothing once waiting failed (then the socket is closed).
    std::optional<std::vector<pollfd>> waitForEvents() {
        const bool paused = SteadyClock::now() < m_acceptsPausedUntil;
        std::vector<pollfd> entries {{paused ? -1 : m_listenFd, POLLIN, 0}, {m_shared->wake[0], POLLIN, 0}};
        int timeout = paused ? remainingMs(m_acceptsPausedUntil) : -1;
        if (const auto flush = m_warnings.nextFlush()) {
            const int left = remainingMs(*flush);
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        for (const auto& peer : m_peers) {
            // Waiting for the app, the socket has nothing more to say (poll skips -1).
            entries.push_back({peer.ticket() ? -1 : peer.fd(), POLLIN, 0});
            if (peer.ticket() && peer.ticket()->state != Ticket::Pending) continue;
            const int left = remainingMs(peer.deadline());
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        for (;;) {
            if (::poll(entries.data(), nfds_t(entries.size()), timeout) >= 0) return entries;
            if (errno == EINTR) continue;
            logError(kDomain,
                std::string("cannot wait for later launches (") + std::strerror(errno)
                    + "); they can no longer reach this one");
            stopListening();
            return std::nullopt;
        }
    }

    void drainWakePipe(const std::vector<pollfd>& entries) const {
        if (!(entries[1].revents & POLLIN)) return;
        char drain[64];
        while (::read(m_shared->wake[0], drain, sizeof drain) > 0) { }
    }

    /// Every peer's turn; from the back, so that letting one go keeps the places of those before it.
    void settlePeers(const std::vector<pollfd>& entries) {
        const auto now = SteadyClock::now();
        for (size_t i = m_peers.size(); i-- > 0;)
            if (!settle(m_peers[i], entries[i + 2].revents, now))
                m_peers.erase(m_peers.begin() + std::ptrdiff_t(i));
    }

    /// False once the peer is done with: answered, refused or given up on.
    bool settle(Peer& peer, short events, SteadyClock::time_point now) {
        if (!peer.ticket()) {
            if ((events & (POLLIN | POLLHUP | POLLERR)) && !readFrom(peer)) return false;
            if (peer.isComplete()) return handOver(peer);
            if (now < peer.deadline()) return true;
            m_warnings.warn("refused a launch message: the message did not come in time");
            return false;
        }
        if (peer.ticket()->done) {
            peer.answer(answerFor(peer.ticket()->outcome));
            return false;
        }
        if (now < peer.deadline() || !peer.ticket()->expire()) return true;
        m_warnings.warn("refused a launch message: the app did not take it in time");
        // The main queue was behind with the others' messages.
        peer.answer(kTooManyAnswer);
        return false;
    }

    /// Reads what the peer sent; false (said) when it cannot be read.
    bool readFrom(Peer& peer) {
        std::string why;
        if (peer.read(why) != Peer::Reading::Failed) return true;
        m_warnings.warn("refused a launch message: " + why);
        return false;
    }

    /// Hands a complete message to the main queue; false (said) when it is no message.
    bool handOver(Peer& peer) {
        auto message = decode(peer.data());
        if (!message) {
            m_warnings.warn("refused a launch message: " + message.error().message);
            return false;
        }
        auto ticket = std::make_shared<Ticket>();
        peer.waitFor(ticket);
        DispatchQueue::main()->async(
            [deliver = m_deliver, ticket, shared = m_shared, taken = std::move(*message)] {
                if (!ticket->claim()) return;
                ticket->outcome = deliver(taken);
                ticket->done = true;
                shared->wakeUp();
            });
        return true;
    }

    void acceptPeers() {
        for (size_t round = 0; round < kMaxAcceptsPerRound; ++round) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                admit(fd);
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The peer stays in the backlog; waking for it again at once would only spin.
                m_acceptsPausedUntil = SteadyClock::now() + kAcceptPause;
                m_warnings.warn(std::string("later launches wait: ") + std::strerror(errno));
            }
            return;
        }
    }

    void admit(int fd) {
        ucred peer {};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
            m_warnings.warn("refused a launch message from another user");
            ::close(fd);
            return;
        }
        Peer admitted(fd, peer.pid);
        if (m_peers.size() >= kMaxConnections && !makeRoom()) {
            m_warnings.warn("refused a launch message: too many at once");
            admitted.answer(kTooManyAnswer);
            return;
        }
        m_peers.push_back(std::move(admitted));
    }

    /// Lets one peer go, of the process that holds the most peers (those waiting for the app
    /// counted), the oldest still sending, else the oldest whose message the app has not reached:
    /// a flood from a few processes cannot push out the one connection of a real launch. What a
    /// peer still sending sent is read first: a message that is all there is goes to the app
    /// instead. False when the app is acting on every peer's message.
    bool makeRoom() {
        if (answerThoseDone()) return true;
        for (;;) {
            auto victim = oldestOfTheBusiest();
            if (victim == m_peers.end()) return false;
            if (victim->ticket()) {
                // Never acted on once its peer hears no; taken meanwhile, it stays.
                if (!victim->ticket()->expire()) continue;
                tellTooMany(*victim);
            } else {
                const bool readable = readFrom(*victim);
                if (readable && victim->isComplete() && handOver(*victim)) continue;
                if (readable && !victim->isComplete()) tellTooMany(*victim);
            }
            m_peers.erase(victim);
            return true;
        }
    }

    /// Answers and lets go the peers whose message the app has acted on since this round
    /// began; whether there were any.
    bool answerThoseDone() {
        bool any = false;
        for (size_t i = m_peers.size(); i-- > 0;) {
            const Peer& peer = m_peers[i];
            if (!peer.ticket() || !peer.ticket()->done) continue;
            peer.answer(answerFor(peer.ticket()->outcome));
            m_peers.erase(m_peers.begin() + std::ptrdiff_t(i));
            any = true;
        }
        return any;
    }

    void tellTooMany(const Peer& peer) {
        m_warnings.warn("refused a launch message: too many at once");
        peer.answer(kTooManyAnswer);
    }

    /// A peer the app is not acting on yet.
    static bool canLetGo(const Peer& peer) {
        return peer.isSending() || (peer.ticket() && peer.ticket()->state == Ticket::Pending);
    }

    std::vector<Peer>::iterator oldestOfTheBusiest() {
        std::map<pid_t, size_t> held;
        for (const auto& peer : m_peers)
            if (canLetGo(peer) || peer.ticket()) ++held[peer.process()];
        std::optional<pid_t> busiest;
        for (const auto& entry : held) {
            const pid_t process = entry.first;
            const bool any = std::any_of(m_peers.begin(), m_peers.end(),
                [&](const Peer& peer) { return peer.process() == process && canLetGo(peer); });
            if (any && (!busiest || entry.second > held[*busiest])) busiest = process;
        }
        if (!busiest) return m_peers.end();
        const auto sending = std::find_if(m_peers.begin(), m_peers.end(),
            [&](const Peer& peer) { return peer.process() == *busiest && peer.isSending(); });
        if (sending != m_peers.end()) return sending;
        return std::find_if(m_peers.begin(), m_peers.end(),
            [&](const Peer& peer) { return peer.process() == *busiest && canLetGo(peer); });
    }

    void stopListening() {
        if (m_listenFd >= 0) ::close(m_listenFd);
        m_listenFd = -1;
    }

    int m_listenFd;
    Deliver m_deliver;
    std::shared_ptr<Shared> m_shared;
    std::vector<Peer> m_peers;
    WarningBudget m_warnings;
    SteadyClock::time_point m_acceptsPausedUntil {};
};

std::filesystem::path SecondLaunchSocket::socketPath() {
    return Sandbox::home() / kSocketName;
}

std::string SecondLaunchSocket::encode(const Message& message) {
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

Result<SecondLaunchSocket::Message> SecondLaunchSocket::decode(std::string_view text) {
    if (text.size() > kMaxMessageBytes) return failure("the message is too large");
    // The parser ends its input at a NUL byte: what followed one would go unread. A message is
    // exactly what encode() writes, one object and nothing before or after it.
    if (text.find('\0') != std::string_view::npos) return failure("the message holds a NUL byte");
    if (!text.starts_with('{') || !text.ends_with('}'))
        return failure("the message has bytes before or after its object");
    auto document = JSON::parse(text);
    if (!document || !document->isDict()) return failure("the message is not a JSON object");
    if (holdsNul(*document)) return failure("the message holds a NUL byte");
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

Result<std::unique_ptr<SecondLaunchSocket>> SecondLaunchSocket::listen(Deliver deliver) {
    const auto path = socketPath();
    // Without its wake-up pipe the thread could never be stopped.
    auto shared = std::make_shared<Shared>();
    if (::pipe2(shared->wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return failure(
            std::string("cannot listen: no pipe to wake the listener (") + std::strerror(errno) + ")");
    // Not blocking: the thread takes every waiting peer, then goes back to poll.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return failure(std::string("no socket: ") + std::strerror(errno));
    // The lock is ours: what is left there is an earlier run's socket.
    if (auto bound = bindPrivately(fd, path); !bound) {
        ::close(fd);
        return bound.error();
    }
    if (::listen(fd, 16) != 0) {
        const std::string reason = std::strerror(errno);
        ::close(fd);
        ::unlink(path.c_str());
        return failure("cannot listen at " + path.string() + ": " + reason);
    }
    auto server = std::make_unique<Server>(fd, std::move(deliver), shared);
    return std::unique_ptr<SecondLaunchSocket>(
        new SecondLaunchSocket(std::move(server), std::move(shared), path));
}

SecondLaunchSocket::SecondLaunchSocket(
    std::unique_ptr<Server> server, std::shared_ptr<Shared> shared, std::filesystem::path path)
    : m_server(std::move(server))
    , m_shared(std::move(shared))
    , m_path(std::move(path)) {
    m_thread = std::thread([server = m_server.get()] { server->run(); });
}

SecondLaunchSocket::~SecondLaunchSocket() {
    m_shared->stopping = true;
    m_shared->wakeUp();
    if (m_thread.joinable()) m_thread.join();
    m_server.reset();
    ::unlink(m_path.c_str());
}

Result<SecondLaunchSocket::Outcomes> SecondLaunchSocket::send(const Message& message) {
    const auto path = socketPath();
    // The listener refuses a NUL, raw or escaped: said here rather than as a closed connection.
    const bool nul = std::any_of(message.urls.begin(), message.urls.end(), [](const std::string& url) {
        return url.find('\0') != std::string::npos;
    }) || std::any_of(message.openedPushes.begin(), message.openedPushes.end(), holdsNul);
    if (nul) return failure("what was given holds a NUL byte, which the running zepa does not take");
    const std::string text = encode(message);
    const size_t items = message.urls.size() + message.openedPushes.size();
    if (text.empty() || text.size() > kMaxMessageBytes || items > kMaxItems)
        return makeError(kDomain, "what was given is too large to hand over", kTooLarge);
    const auto address = UnixSocketAddress::at(path);
    if (!address)
        return failure(
            "the running zepa does not listen at " + path.string() + " (" + address.error().message + ")");
    // What goes over may hold logins: only to this user's socket and this user's process. The
    // socket is looked at and reached through the same open folder.
    struct stat info { };
    if (::fstatat(address->folder(), address->name().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(
            "the running zepa does not listen at " + path.string() + " (" + std::strerror(errno) + ")");
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid())
        return failure(path.string() + " is not a socket of this user");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failure(std::string("no socket: ") + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer {fd};
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kSendTimeoutMs);
    const timeval limit {kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (!address->connect(fd))
        return failure(
            "the running zepa does not listen at " + path.string() + " (" + std::strerror(errno) + ")");
    ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid())
        return failure("the process listening at " + path.string() + " is another user's");
    if (!sendAll(fd, text) || ::shutdown(fd, SHUT_WR) != 0) {
        // Let go before it read everything: it may have said why.
        auto answer = readAll(fd, kMaxAnswerBytes, SteadyClock::now());
        if (answer && *answer == kTooManyAnswer) return tooManyAtOnce();
        return failure("the running zepa did not take it");
    }
    return outcomesOf(readAll(fd, kMaxAnswerBytes, deadline), items);
}
