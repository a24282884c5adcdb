/*
 * Maps platform identifiers, such as this machine's uname hardware name, to readable device names
 * through a fixed table, returning any identifier not in the table unchanged.
 */
#include "Utilities/UIDevice+CurrentDeviceType.h"

#include <sys/utsname.h>
#include <utility>

namespace UIDeviceCurrentDeviceType {

std::string deviceTypeName(std::string_view identifier) {
    // Several identifiers share one name, and both simulator architectures map to "Simulator"; a
    // model missing from this table is shown by its raw identifier.
    static const std::pair<std::string_view, std::string_view> kTable[] = {
        {"iPhone1,1", "iPhone 1G"},
        {"iPhone1,2", "iPhone 3G"},
        {"iPhone2,1", "iPhone 3GS"},
        {"iPhone3,1", "iPhone 4"},
        {"iPhone3,2", "iPhone 4"},
        {"iPhone3,3", "iPhone 4"},
        {"iPhone4,1", "iPhone 4S"},
        {"iPhone5,1", "iPhone 5"},
        {"iPhone5,2", "iPhone 5"},
        {"iPod1,1", "iPod Touch 1"},
        {"iPod2,1", "iPod Touch 2"},
        {"iPod3,1", "iPod Touch 3"},
        {"iPod4,1", "iPod Touch 4"},
        {"iPod5,1", "iPod Touch 5"},
        {"iPad1,1", "iPad 1"},
        {"iPad1,2", "iPad 1"},
        {"iPad2,1", "iPad 2"},
        {"iPad2,2", "iPad 2"},
        {"iPad2,3", "iPad 2"},
        {"iPad2,4", "iPad 2"},
        {"iPad2,5", "iPad Mini"},
        {"iPad2,6", "iPad Mini"},
        {"iPad2,7", "iPad Mini"},
        {"iPad3,1", "iPad 3"},
        {"iPad3,2", "iPad 3"},
        {"iPad3,3", "iPad 3"},
        {"iPad3,4", "iPad 4"},
        {"iPad3,5", "iPad 4"},
        {"iPad3,6", "iPad 4"},
        {"i386", "Simulator"},
        {"x86_64", "Simulator"},
    };
    for (const auto& [id, name] : kTable)
        if (id == identifier) return std::string(name);
    return std::string(identifier);
}

std::string currentDeviceType() {
    struct utsname info { };
    // A failing uname gives an empty string rather than any identifier.
    if (::uname(&info) != 0) return {};
    // machine is a NUL-terminated array, so the view stops at the first NUL.
    return deviceTypeName(info.machine);
}

} // namespace UIDeviceCurrentDeviceType
