#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

/// Memory for a large buffer of pixels that its writer fills whole: not cleared first and, from
/// a few MiB, on the kernel's huge pages where it offers them, so that filling it takes a page
/// fault every 2 MiB rather than every 4 KiB. On a virtual machine a fault costs far more than
/// writing its page: the faults of 64 MB of fresh small pages were most of a whole decode. Any
/// thread.
struct FreeLargeBuffer {
    void operator()(void* memory) const noexcept { std::free(memory); }
};
template <typename T> using LargeBuffer = std::unique_ptr<T[], FreeLargeBuffer>;

/// `bytes` of memory as above, released with std::free; nullptr when it is not there.
void* allocateLargeBuffer(size_t bytes);

/// Room for `count` values, not cleared; nullptr when it is not there.
template <typename T> LargeBuffer<T> makeLargeBuffer(size_t count) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);
    if (count > SIZE_MAX / sizeof(T)) return nullptr;
    return LargeBuffer<T>(static_cast<T*>(allocateLargeBuffer(count * sizeof(T))));
}
