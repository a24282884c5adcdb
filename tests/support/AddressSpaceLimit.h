#pragma once

#include <cstdint>
#include <sys/resource.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZEPA_SANITIZER_RESERVES_ADDRESS_SPACE 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEPA_SANITIZER_RESERVES_ADDRESS_SPACE 1
#endif

/// Caps the address space of this process, for a test's child process (a death test's) that
/// runs a step which, were it faulty, would take gigabytes: the step then fails there instead
/// of costing the machine its memory. Sanitizer builds reserve terabytes of shadow memory up
/// front and keep no cap; they run only the fixed code.
inline void limitAddressSpace(uint64_t bytes) {
#ifndef ZEPA_SANITIZER_RESERVES_ADDRESS_SPACE
    const rlimit limit {bytes, bytes};
    ::setrlimit(RLIMIT_AS, &limit);
#else
    (void)bytes;
#endif
}
