#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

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
/// of the same user, at most kMaxMessageBytes; anything else is refused and logged (a flood of
/// refusals in a few lines). The listener runs on its own thread and serves every connection at
/// once, so peers that send nothing hold nobody up; when too many are open, a peer of the process
/// that holds the most (those waiting for the app counted) goes, told so, once what it sent is
/// read. Messages reach `deliver` on the main queue, and the peer hears what the app made of each
/// item. A message the main queue did not reach in time is dropped, never acted on after its
/// peer was told that there were too many at once.
class SecondLaunchSocket {
public:
    static constexpr size_t kMaxMessageBytes = 64 * 1024;
    /// Links and push messages in one message.
    static constexpr size_t kMaxItems = 64;
    static constexpr const char* kSocketName = ".zepa.socket";
    /// How long the listener waits for a message, and then for the app to take it.
    static constexpr int kTimeoutMs = 3000;
    /// How long a sender waits for the answer: longer than both of the listener's waits, so that
    /// it hears what the app did.
    static constexpr int kSendTimeoutMs = 2 * kTimeoutMs + 2000;
    /// Connections served at once.
    static constexpr size_t kMaxConnections = 32;
    /// The codes of an item's error: no part of the app takes its scheme; the part it belongs to
    /// refused it (the error's message is its reason).
    static constexpr int kNotHandled = 2;
    static constexpr int kRefused = 3;
    /// The codes of send()'s errors: the running app was serving too many launches at once; the
    /// message is larger than it takes (kMaxMessageBytes, kMaxItems).
    static constexpr int kTooManyAtOnce = 4;
    static constexpr int kTooLarge = 5;

    struct Message {
        std::vector<std::string> urls;
        std::vector<Value> openedPushes;
        bool operator==(const Message&) const = default;
    };
    /// What the app made of each item of a message, its URLs first, then its push messages:
    /// taken, or an error with the code kNotHandled or kRefused.
    using Outcomes = std::vector<Result<void>>;
    /// Acts on a message; one outcome per item.
    using Deliver = std::function<Outcomes(const Message&)>;

    /// The socket of the current home.
    static std::filesystem::path socketPath();
    /// Starts listening in the current home; the caller holds the home's lock, so a socket left
    /// by an earlier run is replaced.
    [[nodiscard]] static Result<std::unique_ptr<SecondLaunchSocket>> listen(Deliver deliver);
    /// Hands the message to the app running on the current home, after making sure the socket
    /// and the process listening on it are this user's; once the app acted on it, what it made
    /// of each item. Fails when the message did not reach the app, with kTooManyAtOnce or
    /// kTooLarge when that is why.
    [[nodiscard]] static Result<Outcomes> send(const Message& message);

    static std::string encode(const Message& message);
    /// The message in `text`; refuses anything that is not exactly one well-formed message.
    [[nodiscard]] static Result<Message> decode(std::string_view text);

    ~SecondLaunchSocket();
    SecondLaunchSocket(const SecondLaunchSocket&) = delete;
    SecondLaunchSocket& operator=(const SecondLaunchSocket&) = delete;

private:
    struct Shared;
    class Server;
    SecondLaunchSocket(
        std::unique_ptr<Server> server, std::shared_ptr<Shared> shared, std::filesystem::path path);

    std::unique_ptr<Server> m_server;
    std::shared_ptr<Shared> m_shared;
    std::filesystem::path m_path;
    std::thread m_thread;
};
