/*
 * Estimates free physical memory in megabytes from the page count and page size sysconf reports.
 */
#include "Utilities/UIDevice+UIDeviceUtils.h"

#include <unistd.h>

namespace UIDeviceUtils {

double availableMemory() {
    long pages = ::sysconf(_SC_AVPHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf returns -1 when it cannot answer, which maps to the large fallback.
    if (pages < 0 || pageSize <= 0) return 2147483647.0;
    // For example, 262144 pages of 4096 bytes give 1024 megabytes.
    return static_cast<double>(pages) * static_cast<double>(pageSize) / 1024.0 / 1024.0;
}

} // namespace UIDeviceUtils
