#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

/// Lets a later launch on a home in use hand what it was opened with (URLs from other apps,
/// opened push messages) to the running app: the running one listens on a socket in its home,
/// readable by its owner only, and takes one complete JSON message per connection from a peer
/// of the same user, at most kMaxMessageBytes; anything else is refused and logged. The listener
/// runs on its own thread and serves every connection at once, so peers that send nothing hold
/// nobody up; messages reach `deliver` on the main queue, and the peer hears whether the app
/// took them. A message the main queue did not reach in time is dropped, never acted on after
/// its peer was told no.
class LaunchHandoff {
public:
    static constexpr size_t kMaxMessageBytes = 64 * 1024;
    static constexpr const char* kSocketName = ".zepa.socket";
    /// How long the listener waits for a message, and then for the app to take it.
    static constexpr int kTimeoutMs = 3000;
    /// How long a sender waits for the answer: longer than both of the listener's waits, so that
    /// it hears what the app did.
    static constexpr int kSendTimeoutMs = 2 * kTimeoutMs + 2000;
    /// Connections served at once; past that the oldest silent one goes.
    static constexpr size_t kMaxConnections = 32;
    /// The code of send()'s error when the app took the message but handled none of it or not all.
    static constexpr int kNotHandled = 2;

    struct Message {
        std::vector<std::string> urls;
        std::vector<Value> openedPushes;
        bool operator==(const Message&) const = default;
    };
    /// Acts on a message; false when something in it was not handled.
    using Deliver = std::function<bool(const Message&)>;

    /// The socket of the current home.
    static std::filesystem::path socketPath();
    /// Starts listening in the current home; the caller holds the home's lock, so a socket left
    /// by an earlier run is replaced.
    [[nodiscard]] static Result<std::unique_ptr<LaunchHandoff>> listen(Deliver deliver);
    /// Hands the message to the app running on the current home, after making sure the socket
    /// and the process listening on it are this user's; succeeds once the app took and handled
    /// it, fails with kNotHandled when it took it but something was not handled.
    [[nodiscard]] static Result<void> send(const Message& message);

    static std::string encode(const Message& message);
    /// The message in `text`; refuses anything that is not exactly one well-formed message.
    [[nodiscard]] static Result<Message> decode(std::string_view text);

    ~LaunchHandoff();
    LaunchHandoff(const LaunchHandoff&) = delete;
    LaunchHandoff& operator=(const LaunchHandoff&) = delete;

private:
    struct Shared;
    LaunchHandoff(int listenFd, std::filesystem::path path, Deliver deliver);
    void serveLoop();

    int m_listenFd;
    std::filesystem::path m_path;
    Deliver m_deliver;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
