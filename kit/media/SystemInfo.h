#pragma once

#include <string>
#include <string_view>

/// The system values the app reads by name, as sysctlbyname would give them: "hw.machine" is
/// the device model identifier (the machine's architecture on a desktop). A kit setting so
/// that tests can play a phone model. Any queue.
class SystemInfo {
public:
    /// The value of a name; empty for a name the system does not know.
    static std::string valueForName(std::string_view name);
    /// Replaces a value for this process; an empty value restores the system's own.
    static void setValueForName(std::string_view name, std::string value);
};
