#pragma once
#include <memory>
#include <optional>
#include <string>

namespace fnd {
class Timer;
}

namespace net {

// Whether the internet can be reached: 0 not reachable, 1 through a local network (any interface but loopback
// that is up and carries a default route), 2 through a cellular network (never on a desktop).
enum NetworkStatus : int {
    NotReachable = 0,
    ReachableViaWiFi = 1,
    ReachableViaWWAN = 2,
};

// The name of the notification a started monitor posts on the main thread when its status changes; the
// notification's object is the monitor.
inline constexpr char kReachabilityChangedNotification[] = "kNetworkReachabilityChangedNotification";

// Watches the routing table: a started monitor looks again every few seconds on the main run loop's clock.
// Main thread only.
class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();
    ~Reachability();

    NetworkStatus currentReachabilityStatus() const;
    bool startNotifier();
    void stopNotifier();

    // Tests: every monitor reads `status` instead of the system (nullopt: the system again); started monitors
    // look at once and post when their status changed.
    static void setStatusForTesting(std::optional<NetworkStatus> status);

    static constexpr double kPollInterval = 2.0;   // seconds

private:
    Reachability() = default;
    void check();

    NetworkStatus m_last = NotReachable;
    std::shared_ptr<fnd::Timer> m_timer;
};

// What the routing tables say now; the test's status, or MURMURCASE_NETWORK=offline|online, when set.
NetworkStatus systemReachability();
// The status from the text of /proc/net/route and /proc/net/ipv6_route.
NetworkStatus reachabilityFromRoutes(std::string const& ipv4Routes, std::string const& ipv6Routes);

}
