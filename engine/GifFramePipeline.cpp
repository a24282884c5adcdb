/*
 * Encodes GIF frames on worker threads while the owner keeps the output in frame order. The owner
 * fills slot index % slot count with a frame, submits the index and later takes it. A worker pops
 * the index, writes the frame's graphic control extension, image descriptor, 256-colour local
 * table and LZW data into that slot's bytes, and marks the slot done. Slots are reused around the
 * ring, so an index must be taken before the index one ring later is submitted.
 */
#include "engine/GifFramePipeline.h"

#include "engine/GifFrameQuantizer.h"
#include "engine/GifLzwEncoder.h"

#include <array>
#include <cassert>
#include <iterator>

namespace engine {
namespace {

void put16(std::vector<uint8_t>& out, int value) {
    // Little-endian, as GIF requires: 300 is written as 0x2C, 0x01.
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void writeFrameHead(std::vector<uint8_t>& out, int width, int height, int delay) {
    // 0x21 0xF9 opens a four-byte graphic control extension; 0x09 sets the transparency flag and
    // disposal method 2, which restores the frame's area to the background.
    const uint8_t control[] = {0x21, 0xF9, 4, 0x09};
    out.insert(out.end(), std::begin(control), std::end(control));
    put16(out, delay);
    out.push_back(GifFrameQuantizer::kTransparentIndex);
    out.push_back(0);
    out.push_back(0x2C);
    put16(out, 0);
    put16(out, 0);
    put16(out, width);
    put16(out, height);
    out.push_back(0x87); // local table of 256 entries, not interlaced
}

} // namespace

// One slot more than workers, so no worker waits while the owner fetches or writes a frame.
GifFramePipeline::GifFramePipeline(size_t workers, int delay)
    : m_delay(delay)
    , m_slots(workers + 1) {
    for (size_t i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { work(); });
}

GifFramePipeline::~GifFramePipeline() {
    {
        std::scoped_lock lock(m_mutex);
        m_stopping = true;
        // A worker in the middle of a frame finishes it, then sees m_stopping at its next wait and
        // returns.
        m_queue.clear(); // frames not started are not wanted any more
    }
    m_queued.notify_all();
    for (auto& worker : m_workers)
        worker.join();
}

void GifFramePipeline::submit(size_t index) {
    {
        std::scoped_lock lock(m_mutex);
        assert(!m_slots[index % m_slots.size()].done && "a slot is submitted again before it was taken");
        m_queue.push_back(index);
    }
    m_queued.notify_one();
}

void GifFramePipeline::take(size_t index, std::vector<uint8_t>& out) {
    Slot& slot = m_slots[index % m_slots.size()];
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [&] { return slot.done; });
    // done is reset under the lock so the slot can be submitted again; the bytes are copied
    // outside the lock, since no worker touches the slot until it is submitted again.
    slot.done = false;
    lock.unlock();
    out.insert(out.end(), slot.bytes.begin(), slot.bytes.end());
    slot.bytes.clear();
}

void GifFramePipeline::encodeFrame(PXGIFFrame& frame, int delay, GifFrameQuantizer& quantizer,
    GifLzwEncoder& lzw, std::vector<uint8_t>& indexes, std::vector<uint8_t>& out) {
    std::array<uint8_t, 768> palette {};
    indexes.resize(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height));
    quantizer.quantize(frame.argb, frame.width, frame.height, indexes, palette);
    writeFrameHead(out, frame.width, frame.height, delay);
    out.insert(out.end(), palette.begin(), palette.end());
    lzw.append(indexes, out);
}

void GifFramePipeline::work() {
    GifFrameQuantizer quantizer;
    GifLzwEncoder lzw;
    std::vector<uint8_t> indexes;
    for (;;) {
        size_t index;
        {
            std::unique_lock lock(m_mutex);
            m_queued.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_stopping) return;
            index = m_queue.front();
            m_queue.pop_front();
        }
        Slot& slot = m_slots[index % m_slots.size()];
        encodeFrame(slot.frame, m_delay, quantizer, lzw, indexes, slot.bytes);
        {
            std::scoped_lock lock(m_mutex);
            slot.done = true;
        }
        m_finished.notify_all();
    }
}

} // namespace engine
