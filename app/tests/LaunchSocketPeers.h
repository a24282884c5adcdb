#pragma once

// Peers of the running app's socket for later launches, for tests that crowd it.

#include "app/SecondLaunchSocket.h"
#include "kit/foundation/UnixSocketAddress.h"

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

/// A non-blocking connection to the app's socket; -1 when the app took none (its backlog is full).
inline int connectToLaunchSocket() {
    const auto address = UnixSocketAddress::at(SecondLaunchSocket::socketPath());
    if (!address) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (!address->connect(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// Connects to the app's socket again and again on a thread of its own, as fast as it can,
/// holding up to `held` connections: `connected` runs on each new one, `lettingGo` on the oldest
/// just before it is closed to make room, and on those still held at the end.
class LaunchSocketFlooder {
public:
    LaunchSocketFlooder(size_t held, std::function<void(int)> connected, std::function<void(int)> lettingGo)
        : m_connected(std::move(connected))
        , m_lettingGo(std::move(lettingGo))
        , m_thread([this, held] { flood(held); }) { }
    ~LaunchSocketFlooder() {
        m_stop = true;
        m_thread.join();
    }

private:
    void flood(size_t held) {
        std::deque<int> open;
        while (!m_stop) {
            const int fd = connectToLaunchSocket();
            if (fd < 0) {
                std::this_thread::yield(); // the backlog is full
                continue;
            }
            if (m_connected) m_connected(fd);
            open.push_back(fd);
            if (open.size() > held) letGo(open);
        }
        while (!open.empty())
            letGo(open);
    }
    void letGo(std::deque<int>& open) {
        if (m_lettingGo) m_lettingGo(open.front());
        ::close(open.front());
        open.pop_front();
    }

    std::function<void(int)> m_connected;
    std::function<void(int)> m_lettingGo;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};
