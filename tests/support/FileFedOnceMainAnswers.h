#pragma once

// A file whose reader is told apart by whether the main thread runs while it reads.

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/FileUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

/// A regular file at `path` holding `bytes`, whose first read through FileUtil goes on only once
/// the main queue has run a task posted when that read began. A reader on a worker goes on as
/// soon as the main thread runs its queue (RunLoop::main().runUntil()); a reader on the main
/// thread holds that task up, goes on only after `boundSeconds` of real time, and
/// mainThreadRanWhileRead() says false. The file and the watch on FileUtil's reads go with the
/// object. Made and dropped on the main thread; one at a time.
class FileFedOnceMainAnswers {
public:
    FileFedOnceMainAnswers(std::filesystem::path path, std::string bytes, double boundSeconds = 10)
        : m_path(std::move(path)) {
        std::filesystem::create_directories(m_path.parent_path());
        std::filesystem::remove(m_path);
        if (!FileUtil::writeFileAtomically(m_path, bytes)) {
            ADD_FAILURE() << "cannot write " << m_path;
            return;
        }
        FileUtil::setReadHookForTesting([state = m_state, watched = m_path.lexically_normal(), boundSeconds](
                                            const std::filesystem::path& read) {
            if (read.lexically_normal() != watched) return;
            std::unique_lock lock(state->mutex);
            if (state->opened) return;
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
        });
    }

    ~FileFedOnceMainAnswers() {
        FileUtil::setReadHookForTesting(nullptr);
        {
            std::lock_guard lock(m_state->mutex);
            m_state->stopping = true;
        }
        m_state->changed.notify_all();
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
};
