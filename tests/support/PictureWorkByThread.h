#pragma once

// Where the pictures of at least a given size are decoded and encoded: on the main thread, which
// such work would hold, or on workers.

#include "kit/imagecodec/ImageCodec.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

/// Watches the picture codecs from its making (on the main thread) until it goes: counts the
/// decodes and encodes of pictures of at least `minPixels`, by the thread that did them.
class PictureWorkByThread {
public:
    explicit PictureWorkByThread(int64_t minPixels) {
        ImageCodec::setWorkWatcher([counts = m_counts, minPixels, main = std::this_thread::get_id()](
                                       ImageCodec::Format, const ImageCodec::PixelSize& size) {
            if (size.count() < minPixels) return;
            std::lock_guard lock(counts->mutex);
            ++(std::this_thread::get_id() == main ? counts->onMain : counts->onWorkers);
        });
    }
    ~PictureWorkByThread() { stop(); }
    PictureWorkByThread(const PictureWorkByThread&) = delete;
    PictureWorkByThread& operator=(const PictureWorkByThread&) = delete;

    /// Stops watching; the counts stay.
    void stop() { ImageCodec::setWorkWatcher(nullptr); }
    int onMain() const {
        std::lock_guard lock(m_counts->mutex);
        return m_counts->onMain;
    }
    int onWorkers() const {
        std::lock_guard lock(m_counts->mutex);
        return m_counts->onWorkers;
    }

private:
    struct Counts {
        std::mutex mutex;
        int onMain {0};
        int onWorkers {0};
    };
    std::shared_ptr<Counts> m_counts {std::make_shared<Counts>()};
};
