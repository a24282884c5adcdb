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
/// runs on its own thread; messages reach `deliver` on the main queue.
class LaunchHandoff {
public:
    static constexpr size_t kMaxMessageBytes = 64 * 1024;
    static constexpr const char* kSocketName = ".zepa.socket";
    /// How long either side waits for the other.
    static constexpr int kTimeoutMs = 3000;

    struct Message {
        std::vector<std::string> urls;
        std::vector<Value> openedPushes;
        bool operator==(const Message&) const = default;
    };
    using Deliver = std::function<void(const Message&)>;

    /// The socket of the current home.
    static std::filesystem::path socketPath();
    /// Starts listening in the current home; the caller holds the home's lock, so a socket left
    /// by an earlier run is replaced.
    [[nodiscard]] static Result<std::unique_ptr<LaunchHandoff>> listen(Deliver deliver);
    /// Hands the message to the app running on the current home; succeeds once it took it.
    [[nodiscard]] static Result<void> send(const Message& message);

    static std::string encode(const Message& message);
    /// The message in `text`; refuses anything that is not exactly one well-formed message.
    [[nodiscard]] static Result<Message> decode(std::string_view text);

    ~LaunchHandoff();
    LaunchHandoff(const LaunchHandoff&) = delete;
    LaunchHandoff& operator=(const LaunchHandoff&) = delete;

private:
    LaunchHandoff(int listenFd, std::filesystem::path path, Deliver deliver);
    void acceptLoop();
    void serve(int fd);

    int m_listenFd;
    int m_wakePipe[2] {-1, -1};
    std::filesystem::path m_path;
    Deliver m_deliver;
    std::thread m_thread;
};
