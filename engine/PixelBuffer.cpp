#include "engine/PixelBuffer.h"

#include <algorithm>

namespace engine::pixelBuffers {

namespace {

// A worker renders one sticker at a time, whose slots hold a handful of pictures; the spares
// stay with the thread, so keep them few.
constexpr size_t kMaxSpares = 8;
constexpr size_t kMaxSpareBytes = size_t {4} << 20;

struct Spares {
    std::vector<PixelBuffer> buffers;
    size_t bytes {0};
};

Spares& spares() {
    thread_local Spares mine;
    return mine;
}

} // namespace

PixelBuffer take(size_t bytes) {
    Spares& pool = spares();
    // The smallest spare that holds it, so large spares stay for large pictures.
    auto best = pool.buffers.end();
    for (auto it = pool.buffers.begin(); it != pool.buffers.end(); ++it) {
        if (it->capacity() >= bytes && (best == pool.buffers.end() || it->capacity() < best->capacity()))
            best = it;
    }
    PixelBuffer buffer;
    if (best != pool.buffers.end()) {
        buffer = std::move(*best);
        pool.bytes -= buffer.capacity();
        pool.buffers.erase(best);
    }
    buffer.resize(bytes);
    return buffer;
}

void give(PixelBuffer&& buffer) {
    PixelBuffer kept = std::move(buffer);
    buffer.clear();
    const size_t size = kept.capacity();
    if (size == 0 || size > kMaxSpareBytes) return;
    Spares& pool = spares();
    // Make room by dropping the smallest spares first.
    while (
        !pool.buffers.empty() && (pool.buffers.size() >= kMaxSpares || pool.bytes + size > kMaxSpareBytes)) {
        auto smallest = std::min_element(pool.buffers.begin(), pool.buffers.end(),
            [](const PixelBuffer& a, const PixelBuffer& b) { return a.capacity() < b.capacity(); });
        if (smallest->capacity() >= size) return; // the spares are worth more than this one
        pool.bytes -= smallest->capacity();
        pool.buffers.erase(smallest);
    }
    pool.bytes += size;
    pool.buffers.push_back(std::move(kept));
}

void releaseSpares() {
    Spares& pool = spares();
    pool.buffers = {};
    pool.bytes = 0;
}

} // namespace engine::pixelBuffers
