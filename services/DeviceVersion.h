#pragma once

#include <string>

/// The device facts the push server and the feedback server are told. Any queue.
namespace DeviceVersion {

/// The name the system's version goes by in SystemInfo; tests set it there.
inline constexpr const char* kSystemVersionName = "kern.osproductversion";

/// The system version text ("6.1.0" from the kernel's release "6.1.0-13-amd64").
std::string systemVersion();
/// The device model identifier ("iPhone4,1"; the machine's architecture on a desktop).
std::string modelIdentifier();

} // namespace DeviceVersion
