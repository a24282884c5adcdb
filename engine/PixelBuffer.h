#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace engine {

/// An allocator whose value-less construction leaves the element as it is: resizing a buffer
/// that is about to be written over whole then costs no clearing pass.
template <typename T> struct UninitializedAllocator : std::allocator<T> {
    using value_type = T;
    template <typename U> struct rebind { using other = UninitializedAllocator<U>; };
    UninitializedAllocator() noexcept = default;
    template <typename U> UninitializedAllocator(const UninitializedAllocator<U>&) noexcept { }

    template <typename U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
    template <typename U, typename... Args> void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

/// ARGB bytes of an engine picture. Its new bytes are undefined until written: every user
/// writes the whole buffer it sized.
using PixelBuffer = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

} // namespace engine

namespace engine::pixelBuffers {

/// A buffer of bytes bytes (contents undefined), taken from this thread's spares when one is
/// large enough: the sticker engine's pictures come and go in a few sizes, and fresh large
/// blocks cost a page fault per page on first touch.
PixelBuffer take(size_t bytes);
/// Keeps the buffer's memory as a spare of this thread, within a small budget.
void give(PixelBuffer&& buffer);
/// Frees this thread's spares: for a pool thread whose run of pictures is over.
void releaseSpares();

} // namespace engine::pixelBuffers
