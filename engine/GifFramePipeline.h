#pragma once

#include "engine/PXGIF.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class GifFrameQuantizer;
class GifLzwEncoder;

/// Quantises and encodes the frames of one GIF on worker threads of its own while the owner
/// fetches frames and writes the results, both in frame order. At most capacity() frames are
/// held at once (the owner waits for the oldest before handing in another), so memory stays
/// bounded however long the GIF is. The owner's thread only: one owner, its own workers.
class GifFramePipeline {
public:
    GifFramePipeline(size_t workers, int delay);
    ~GifFramePipeline();
    GifFramePipeline(const GifFramePipeline&) = delete;
    GifFramePipeline& operator=(const GifFramePipeline&) = delete;

    size_t capacity() const { return m_slots.size(); }
    /// The buffer for frame index; free once every frame up to index - capacity() was taken.
    PXGIFFrame& frameBuffer(size_t index) { return m_slots[index % m_slots.size()].frame; }
    /// Queues frame index (its buffer filled) for encoding.
    void submit(size_t index);
    /// Waits for frame index and moves its image block (control extension, descriptor, local
    /// table, LZW data) onto the end of out.
    void take(size_t index, std::vector<uint8_t>& out);

private:
    /// The image block of one frame, as a worker makes it.
    static void encodeFrame(PXGIFFrame& frame, int delay, GifFrameQuantizer& quantizer, GifLzwEncoder& lzw,
        std::vector<uint8_t>& indexes, std::vector<uint8_t>& out);

    struct Slot {
        PXGIFFrame frame;
        std::vector<uint8_t> bytes;
        bool done {false};
    };

    void work();

    int m_delay;
    std::vector<Slot> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_finished;
    std::deque<size_t> m_queue;
    bool m_stopping {false};
    std::vector<std::thread> m_workers;
};

} // namespace engine
