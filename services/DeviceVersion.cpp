/*
 * Answers device facts from SystemInfo; for the system version it falls back to the kernel release
 * reported by uname.
 */
#include "services/DeviceVersion.h"

#include "kit/media/SystemInfo.h"

#include <sys/utsname.h>

namespace DeviceVersion {

std::string systemVersion() {
    std::string version = SystemInfo::valueForName(kSystemVersionName);
    if (!version.empty()) return version;
    utsname info {};
    if (uname(&info) != 0) return {};
    // Only the leading dotted number compares as a version.
    const std::string release = info.release;
    // A release made only of digits and dots, such as "22.1.0", gives npos and is kept whole.
    const size_t end = release.find_first_not_of("0123456789.");
    return release.substr(0, end);
}

std::string modelIdentifier() {
    return SystemInfo::valueForName("hw.machine");
}

} // namespace DeviceVersion
