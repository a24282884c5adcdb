/*
 * Finds whether the machine is online from the interface of a default route that is up: first in
 * the kernel's IPv4 route table, then in the IPv6 table only when IPv4 has none, and maps that
 * interface's name to a status. A process-wide override, read under a mutex, skips the file lookup
 * entirely so tests can force a status from any thread.
 */
#include "kit/net/Reachability.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace {

// Route-up bit of the hex flags column, shared by both tables; a default route without it is
// passed over.
constexpr unsigned long kRouteUp = 0x1;

std::mutex s_overrideMutex;
std::optional<ReachabilityStatus> s_override;

std::string readFile(const char* path) {
    std::ifstream in(path);
    // A file that cannot be opened reads as empty text, which both parsers turn into "" and so
    // into NotReachable.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

std::string Reachability::defaultRouteInterface(std::string_view routeTable) {
    std::istringstream lines {std::string(routeTable)};
    std::string line;
    std::getline(lines, line); // column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string interfaceName, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> interfaceName >> destination >> gateway >> flags >> refCount >> use >> metric
                >> mask))
            continue;
        // Zero destination and zero mask mark the default route, and the first such row that is up
        // wins; a row for eth0 with flags 0003 has 3 & 1 set, so "eth0" comes back.
        if (destination == "00000000" && mask == "00000000" && (std::stoul(flags, nullptr, 16) & kRouteUp))
            return interfaceName;
    }
    return {};
}

std::string Reachability::defaultRouteInterfaceIPv6(std::string_view routeTable) {
    std::istringstream lines {std::string(routeTable)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refCount, use, flags, name;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refCount
                >> use >> flags >> name))
            continue;
        // Thirty-two zero hex digits with prefix length 00 is the ::/0 route; rows on lo are
        // skipped whatever their flags.
        if (destination == std::string(32, '0') && prefix == "00" && name != "lo"
            && (std::stoul(flags, nullptr, 16) & kRouteUp))
            return name;
    }
    return {};
}

ReachabilityStatus Reachability::statusForInterface(const std::string& interfaceName) {
    if (interfaceName.empty()) return ReachabilityStatus::NotReachable;
    // rfind at position 0 matches only a prefix, so "wwan0" or "ppp0" gives ViaWWAN while "wlan0"
    // or "eth0" falls through to ViaWiFi.
    if (interfaceName.rfind("wwan", 0) == 0 || interfaceName.rfind("ppp", 0) == 0)
        return ReachabilityStatus::ViaWWAN;
    return ReachabilityStatus::ViaWiFi;
}

ReachabilityStatus Reachability::currentStatus() {
    {
        std::lock_guard lock(s_overrideMutex);
        // The lock covers only the override read; the route files are read after it is released.
        if (s_override) return *s_override;
    }
    std::string name = defaultRouteInterface(readFile("/proc/net/route"));
    if (name.empty()) name = defaultRouteInterfaceIPv6(readFile("/proc/net/ipv6_route"));
    return statusForInterface(name);
}

void Reachability::setOverride(std::optional<ReachabilityStatus> status) {
    std::lock_guard lock(s_overrideMutex);
    s_override = status;
}
