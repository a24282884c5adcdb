#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

/// Bytes of this process in memory now.
inline int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * int64_t(sysconf(_SC_PAGESIZE));
}

/// The most bytes this process held in memory since it started or since the peak last started
/// over.
inline int64_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string field;
    int64_t kib = 0;
    while (status >> field) {
        if (field == "VmHWM:") {
            status >> kib;
            break;
        }
    }
    return kib * 1024;
}

/// Starts the peak over from what the process holds now; false where the kernel does not let it.
inline bool resetPeakResidentBytes() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}
