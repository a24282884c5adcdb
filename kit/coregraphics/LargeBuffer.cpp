#include "kit/coregraphics/LargeBuffer.h"

#include <sys/mman.h>

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

} // namespace

void* allocateLargeBuffer(size_t bytes) {
    if (bytes < 4 * kHugePage) return std::malloc(bytes ? bytes : 1);
    // Aligned to a huge page so that every whole one inside can be one; the size rounded up as
    // aligned_alloc asks (the tail past `bytes` is never touched, so never backed).
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, rounded);
    if (memory) madvise(memory, rounded, MADV_HUGEPAGE); // only advice: small pages where refused
    return memory;
}
