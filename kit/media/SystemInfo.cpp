/*
 * Answers system values by name. Per-process overrides, kept in a mutex-guarded map, come first;
 * otherwise the system is asked, and here it knows only hw.machine, which comes from uname.
 */
#include "kit/media/SystemInfo.h"

#include <map>
#include <mutex>
#include <sys/utsname.h>

namespace {

std::mutex s_lock;

std::map<std::string, std::string, std::less<>>& overrides() {
    // The transparent comparator lets find look up a string_view without building a std::string.
    static std::map<std::string, std::string, std::less<>> values;
    return values;
}

std::string systemValue(std::string_view name) {
    if (name == "hw.machine") {
        utsname info {};
        if (uname(&info) == 0) return info.machine;
    }
    return {};
}

} // namespace

std::string SystemInfo::valueForName(std::string_view name) {
    {
        std::lock_guard<std::mutex> guard(s_lock);
        const auto found = overrides().find(name);
        if (found != overrides().end()) return found->second;
    }
    return systemValue(name);
}

void SystemInfo::setValueForName(std::string_view name, std::string value) {
    std::lock_guard<std::mutex> guard(s_lock);
    if (value.empty())
        overrides().erase(std::string(name));
    else
        overrides()[std::string(name)] = std::move(value);
}
