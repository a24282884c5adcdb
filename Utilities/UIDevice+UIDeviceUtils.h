#pragma once

namespace UIDeviceUtils {

/// Free memory in megabytes, or 2147483647 when the system will not say. Any queue.
double availableMemory();

} // namespace UIDeviceUtils
