#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class ReachabilityStatus { NotReachable, ViaWiFi, ViaWWAN };

/// Whether the machine can reach the internet: it looks for a default route that is up in the
/// kernel's routing tables (/proc/net/route, /proc/net/ipv6_route). A route through a cellular
/// modem (wwan*, ppp*) counts as WWAN, any other as the local network (Wi-Fi). Tests install
/// an override. Any queue.
class Reachability {
public:
    static ReachabilityStatus currentStatus();
    static bool isReachable() { return currentStatus() != ReachabilityStatus::NotReachable; }

    /// Replaces the real check until reset with std::nullopt.
    static void setOverride(std::optional<ReachabilityStatus> status);

    /// The interface of the first default IPv4 route that is up in a /proc/net/route text, or "".
    static std::string defaultRouteInterface(std::string_view routeTable);
    /// The same for a /proc/net/ipv6_route text.
    static std::string defaultRouteInterfaceIPv6(std::string_view routeTable);
    static ReachabilityStatus statusForInterface(const std::string& interfaceName);
};

/// Installs a reachability override for the life of a test scope.
class ScopedReachability {
public:
    explicit ScopedReachability(ReachabilityStatus status) { Reachability::setOverride(status); }
    ~ScopedReachability() { Reachability::setOverride(std::nullopt); }
    ScopedReachability(const ScopedReachability&) = delete;
    ScopedReachability& operator=(const ScopedReachability&) = delete;
};
