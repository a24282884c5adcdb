#pragma once

#include <optional>
#include <string>

namespace UIDeviceHardware {

/// The device id sent with ad requests: 12 upper-case hexadecimal digits. It is a random id
/// made once per install and kept in the app's Library, never a real network address or host
/// name; nothing when it can be neither read nor made. Any queue.
std::optional<std::string> minimacaddress();

} // namespace UIDeviceHardware
