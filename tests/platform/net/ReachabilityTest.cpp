/*
 * Checks two layers of network status: a pure function that judges IPv4 and IPv6 routing tables
 * given as text, and monitors that post a notification when the status changes. The table test
 * builds its rows with small helpers and needs no shared state. The monitor tests share the main
 * run loop, the default notification center and a forced status, so the fixture sets these up
 * before each test and withdraws its observer and the forced status afterwards. The observer
 * records sender and status for the tests to compare.
 */
#include "net/Reachability.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"

namespace {

std::string const kIpv4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
std::string const kZero = std::string(32, '0');

std::string ipv4(std::string iface, std::string destination, std::string flags, std::string mask)
{
    return iface + "\t" + destination + "\t010200C0\t" + flags + "\t0\t0\t0\t" + mask + "\t0\t0\t0\n";
}

// Builds one space-separated row in the order destination, prefix length, source, source prefix,
// next hop, metric, reference count, use count, flags and interface. The prefix is hex, so "40"
// means 64 bits.
std::string ipv6(std::string destination, std::string prefix, std::string flags, std::string iface)
{
    return destination + " " + prefix + " " + kZero + " 00 " + kZero + " 00000400 00000003 00000000 " + flags
        + "     " + iface + "\n";
}

TEST(Reachability, DefaultRouteOutsideLoopbackMeansReachable)
{
    struct Case { std::string name, v4, v6; net::NetworkStatus expected; };
    // A default route has an all-zero destination and a zero mask or prefix. The flag cases vary
    // single bits: 0003 contains the "up" bit 0001, 0002 lacks it, and 0201 is up but also carries
    // the reject bit 0200.
    for (auto const& c : std::vector<Case> {
             { "ipv4 default", kIpv4Header + ipv4("eth0", "00000000", "0003", "00000000"), "", net::ReachableViaWiFi },
             { "ipv4 subnet only", kIpv4Header + ipv4("eth0", "000200C0", "0001", "00FFFFFF"), "", net::NotReachable },
             { "ipv4 default down", kIpv4Header + ipv4("wlan0", "00000000", "0002", "00000000"), "", net::NotReachable },
             { "ipv4 default on loopback", kIpv4Header + ipv4("lo", "00000000", "0003", "00000000"), "",
               net::NotReachable },
             { "ipv4 reject", kIpv4Header + ipv4("eth0", "00000000", "0201", "00000000"), "", net::NotReachable },
             { "ipv6 default", kIpv4Header, ipv6(kZero, "00", "00000003", "wlp2s0"), net::ReachableViaWiFi },
             { "ipv6 unreachable on lo", kIpv4Header, ipv6(kZero, "00", "00200200", "lo"), net::NotReachable },
             { "ipv6 prefix only", kIpv4Header, ipv6("fd" + kZero.substr(2), "40", "00000001", "eth0"),
               net::NotReachable },
             { "nothing", "", "", net::NotReachable },
             { "garbage", "x\ny z\n", "1 2 3\n", net::NotReachable } }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(net::reachabilityFromRoutes(c.v4, c.v6), c.expected);
    }
}

class ReachabilityNotifier : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::RunLoop::resetMainForTesting(true);
        net::Reachability::setStatusForTesting(net::NotReachable);
        // `this` doubles as the key by which TearDown removes the observer. The lambda writes to
        // the fixture's vectors, so the registration must not outlive the fixture.
        fnd::NotificationCenter::defaultCenter().addObserver(
            this, net::kReachabilityChangedNotification, [this](fnd::Notification const& n) {
                senders.push_back(n.object);
                // The cast from a void pointer is valid only because the notification's object is
                // the Reachability itself. The status is read during delivery, so each entry shows
                // what an observer would see at that moment.
                seen.push_back(static_cast<net::Reachability const*>(n.object)->currentReachabilityStatus());
            });
    }
    void TearDown() override
    {
        fnd::NotificationCenter::defaultCenter().removeObserver(this);
        net::Reachability::setStatusForTesting(std::nullopt);
    }

    std::vector<void const*> senders;
    std::vector<net::NetworkStatus> seen;
};

TEST_F(ReachabilityNotifier, PostsOnceForEachChangeWhileStarted)
{
    auto monitor = net::Reachability::reachabilityForInternetConnection();
    EXPECT_EQ(monitor->currentReachabilityStatus(), net::NotReachable);

    net::Reachability::setStatusForTesting(net::ReachableViaWiFi);
    EXPECT_TRUE(seen.empty()) << "a monitor that was not started stays silent";

    // The monitor has to take the status at start, WiFi, as its baseline. Measured from the
    // earlier NotReachable, the next call would be no change and the first post would be lost.
    ASSERT_TRUE(monitor->startNotifier());
    net::Reachability::setStatusForTesting(net::NotReachable);
    net::Reachability::setStatusForTesting(net::NotReachable);
    net::Reachability::setStatusForTesting(net::ReachableViaWiFi);
    // All three calls come before the loop runs. Polling alone would find WiFi again and post
    // nothing, so the two entries require each call to reach the started monitor. The extra
    // intervals give a later poll the chance to add a wrong duplicate.
    fnd::RunLoop::main().runFor(3 * net::Reachability::kPollInterval);
    EXPECT_EQ(seen, (std::vector<net::NetworkStatus> { net::NotReachable, net::ReachableViaWiFi }));
    EXPECT_EQ(senders, (std::vector<void const*> { monitor.get(), monitor.get() }));

    monitor->stopNotifier();
    // This is a real change from WiFi, so an unchanged count shows that stopping took effect.
    net::Reachability::setStatusForTesting(net::NotReachable);
    fnd::RunLoop::main().runFor(3 * net::Reachability::kPollInterval);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ReachabilityNotifier, ADroppedMonitorPostsNothing)
{
    {
        // The monitor goes out of scope while still started, with no stopNotifier call, so
        // dropping it must be enough to end its posts.
        auto monitor = net::Reachability::reachabilityForInternetConnection();
        monitor->startNotifier();
    }
    net::Reachability::setStatusForTesting(net::ReachableViaWiFi);
    fnd::RunLoop::main().runFor(3 * net::Reachability::kPollInterval);
    EXPECT_TRUE(seen.empty());
}

}
