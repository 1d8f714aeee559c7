/*
 * Decides whether the machine is online by looking for a usable default route in the kernel's IPv4
 * and IPv6 routing tables. Started monitors repeat that check on a timer, compare the result with
 * the last one they saw and post a notification when it differs. A process-wide test value and an
 * environment variable come before the tables, and a list of weak pointers lets the test hook
 * reach the started monitors.
 */
#include "net/Reachability.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <fstream>
#include <sstream>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"

namespace net {

namespace {

constexpr unsigned long kRouteUp = 0x0001;       // RTF_UP
constexpr unsigned long kRouteReject = 0x0200;   // RTF_REJECT

std::optional<NetworkStatus>& testStatus()
{
    static std::optional<NetworkStatus> status;
    return status;
}

// Started monitors, for the test hook. Main thread only.
std::vector<std::weak_ptr<Reachability>>& started()
{
    // Never freed, so the list stays usable while other statics are destroyed at exit.
    static auto* monitors = new std::vector<std::weak_ptr<Reachability>>;
    return *monitors;
}

// A file that cannot be opened gives "", which simply holds no default route.
std::string readFile(char const* path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Text that is not a hex number gives 0: no flag is set, so the route does not count as up.
unsigned long hexValue(std::string const& field)
{
    try {
        return std::stoul(field, nullptr, 16);
    } catch (...) {
        return 0;
    }
}

// Iface Destination Gateway Flags RefCnt Use Metric Mask ...
bool hasIpv4Default(std::string const& table)
{
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);   // the column names
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
            continue;
        unsigned long f = hexValue(flags);
        // A zero destination alone is not enough; the zero mask makes the route match every
        // address. Flags 0003 pass (up, not reject), 0201 do not.
        if (iface != "lo" && destination == "00000000" && mask == "00000000" && (f & kRouteUp) && !(f & kRouteReject))
            return true;
    }
    return false;
}

// destination prefix-length source source-length next-hop metric refcount use flags iface
bool hasIpv6Default(std::string const& table)
{
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refCount, use, flags, iface;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refCount >> use
              >> flags >> iface))
            continue;
        unsigned long f = hexValue(flags);
        // The IPv6 form of the same test: 32 zero digits with prefix length 00.
        if (iface != "lo" && prefix == "00" && destination == std::string(32, '0') && (f & kRouteUp)
            && !(f & kRouteReject))
            return true;
    }
    return false;
}

}

NetworkStatus reachabilityFromRoutes(std::string const& ipv4Routes, std::string const& ipv6Routes)
{
    return hasIpv4Default(ipv4Routes) || hasIpv6Default(ipv6Routes) ? ReachableViaWiFi : NotReachable;
}

NetworkStatus systemReachability()
{
    if (testStatus())
        return *testStatus();
    // A value other than "offline" or "online" is ignored and the tables decide.
    if (char const* pinned = std::getenv("MURMURCASE_NETWORK"); pinned && *pinned) {
        std::string_view value = pinned;
        if (value == "offline")
            return NotReachable;
        if (value == "online")
            return ReachableViaWiFi;
    }
    return reachabilityFromRoutes(readFile("/proc/net/route"), readFile("/proc/net/ipv6_route"));
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection()
{
    auto monitor = std::shared_ptr<Reachability>(new Reachability);
    monitor->m_last = systemReachability();
    return monitor;
}

Reachability::~Reachability()
{
    if (m_timer)
        m_timer->invalidate();
}

NetworkStatus Reachability::currentReachabilityStatus() const
{
    return systemReachability();
}

bool Reachability::startNotifier()
{
    // A second start changes nothing, so there is one timer and one list entry per monitor.
    if (m_timer)
        return true;
    // Takes a new baseline, so a change between creation and start is not posted.
    m_last = systemReachability();
    // The monitor owns the timer; a strong pointer in the callback would keep both alive.
    std::weak_ptr<Reachability> weak = weak_from_this();
    m_timer = fnd::Timer::scheduled(kPollInterval, true, [weak](fnd::Timer&) {
        if (auto self = weak.lock())
            self->check();
    });
    auto& list = started();
    // Drops entries of monitors destroyed without `stopNotifier`, whose destructor leaves the list
    // alone.
    std::erase_if(list, [](auto const& w) { return w.expired(); });
    list.push_back(weak);
    return true;
}

void Reachability::stopNotifier()
{
    if (m_timer)
        m_timer->invalidate();
    m_timer.reset();
    std::erase_if(started(), [this](auto const& w) {
        auto p = w.lock();
        return !p || p.get() == this;
    });
}

void Reachability::check()
{
    auto now = systemReachability();
    if (now == m_last)
        return;
    // Stored before posting, so an observer that triggers another check does not get the same
    // change again.
    m_last = now;
    fnd::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, this);
}

void Reachability::setStatusForTesting(std::optional<NetworkStatus> status)
{
    testStatus() = status;
    // Works on a copy, because observers may start or stop monitors and so change the list during
    // the loop.
    auto list = started();
    for (auto const& weak : list) {
        if (auto monitor = weak.lock())
            monitor->check();
    }
}

}
