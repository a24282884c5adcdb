#pragma once

#include <cstdint>
#include <fstream>
#include <unistd.h>

/// Bytes of this process in memory now.
inline int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * int64_t(sysconf(_SC_PAGESIZE));
}
