#include "kit/dispatch/HeapTrim.h"

#include "kit/dispatch/DispatchQueue.h"

#include <atomic>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

std::atomic<bool> s_requested {false};
std::atomic<int> s_trimsDone {0};

} // namespace

void HeapTrim::request() {
    if (s_requested.exchange(true)) return; // the trim waiting takes this request too
    DispatchQueue::global(QueuePriority::Background)->async([] {
        // Cleared first: what is let go while this trim runs asks for the next one.
        s_requested = false;
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
        ++s_trimsDone;
    });
}

int HeapTrim::trimsDone() {
    return s_trimsDone;
}
