#pragma once

#include <string>
#include <string_view>

namespace UIDeviceCurrentDeviceType {

/// The device name for a platform identifier ("iPhone4,1" gives "iPhone 4S", "x86_64"
/// "Simulator"); other identifiers come back as they are. Any queue.
std::string deviceTypeName(std::string_view identifier);
/// deviceTypeName of this machine's identifier (its hardware name).
std::string currentDeviceType();

} // namespace UIDeviceCurrentDeviceType
