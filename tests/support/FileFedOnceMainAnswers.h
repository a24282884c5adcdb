#pragma once

// A file whose reader is told apart by whether the main thread runs while it reads.

#include "kit/dispatch/DispatchQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

/// A named pipe at `path` that gives `bytes` (at most a pipe's 64 KiB) to the first reader, but
/// only once the main queue has run a task posted after that reader opened it. A reader on a
/// worker gets them as soon as the main thread runs its queue (RunLoop::main().runUntil()); a
/// reader on the main thread holds that task up, gets the bytes only after `boundSeconds` of
/// real time, and mainThreadRanWhileRead() says false. The pipe goes with the object. Made and
/// dropped on the main thread.
class FileFedOnceMainAnswers {
public:
    FileFedOnceMainAnswers(std::filesystem::path path, std::string bytes, double boundSeconds = 10)
        : m_path(std::move(path)) {
        std::filesystem::create_directories(m_path.parent_path());
        std::filesystem::remove(m_path);
        if (::mkfifo(m_path.c_str(), 0600) != 0) {
            ADD_FAILURE() << "mkfifo " << m_path;
            return;
        }
        m_writer = std::thread([state = m_state, path = m_path, bytes = std::move(bytes), boundSeconds] {
            // Opening for writing waits for a reader.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return;
            std::unique_lock lock(state->mutex);
            state->opened = true;
            if (!state->stopping)
                DispatchQueue::main()->async([state] {
                    std::lock_guard answered(state->mutex);
                    state->mainAnswered = true;
                    state->changed.notify_all();
                });
            state->changed.wait_for(lock, std::chrono::duration<double>(boundSeconds),
                [&] { return state->mainAnswered || state->stopping; });
            state->mainRanWhileRead = state->mainAnswered;
            lock.unlock();
            for (size_t done = 0; done < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += size_t(n);
            }
            ::close(fd);
        });
    }

    ~FileFedOnceMainAnswers() {
        if (!m_writer.joinable()) return;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->stopping = true;
        }
        m_state->changed.notify_all();
        // A reader of our own lets a writer still waiting for one go on, and takes what it writes.
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_writer.join();
        if (fd >= 0) ::close(fd);
        std::error_code error;
        std::filesystem::remove(m_path, error);
    }

    FileFedOnceMainAnswers(const FileFedOnceMainAnswers&) = delete;
    FileFedOnceMainAnswers& operator=(const FileFedOnceMainAnswers&) = delete;

    bool wasOpened() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->opened;
    }
    /// Whether the main queue ran while a reader waited for the bytes: false when the reader was
    /// the main thread (or nobody read).
    bool mainThreadRanWhileRead() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->mainRanWhileRead;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool opened {false};
        bool mainAnswered {false};
        bool mainRanWhileRead {false};
        bool stopping {false};
    };

    std::filesystem::path m_path;
    std::shared_ptr<State> m_state {std::make_shared<State>()};
    std::thread m_writer;
};
