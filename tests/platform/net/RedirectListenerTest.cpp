/*
 * Drives a local HTTP listener that waits for one redirect on a given path and hands its full URL
 * to a callback. The callback's result picks the answer page, 200 when it accepts and 400 when it
 * refuses, while a separate callback reports that the waiting time ran out. Requests go through
 * real sockets, and the main run loop must be run for the timed closing and expiry to happen.
 */
#include <gtest/gtest.h>

#include "foundation/RunLoop.h"
#include "net/RedirectListener.h"
#include "support/CurlFetch.h"

namespace {

using testing_support::Exchange;
using testing_support::fetch;
using testing_support::fetchPumping;

class RedirectListenerTest : public ::testing::Test {
protected:
    RedirectListenerTest() { fnd::RunLoop::resetMainForTesting(true); }
};

TEST_F(RedirectListenerTest, TakesTheFirstRedirectOnItsPathOnlyAndThenCloses)
{
    std::vector<std::string> taken;
    int expired = 0;
    // Both callbacks capture locals by reference, so those locals are declared before the listener
    // and outlive it.
    auto listener = net::RedirectListener::make(
        "/soundcloud", [&](std::string const& url) { taken.push_back(url); return true; }, [&] { ++expired; });
    ASSERT_TRUE(listener);
    std::string const uri = listener->redirectURI();
    ASSERT_EQ(uri.rfind("http://127.0.0.1:", 0), 0u);
    // "/soundcloud" is 11 characters long, so cutting 11 off the end leaves scheme, host and port,
    // to which other paths can be added.
    ASSERT_EQ(uri.substr(uri.size() - 11), "/soundcloud");
    std::string const base = uri.substr(0, uri.size() - 11);

    // Other paths and methods: 404, and the flow goes on.
    for (auto const& [method, path] : std::vector<std::pair<std::string, std::string>> {
             { "GET", "/" }, { "GET", "/soundcloudx" }, { "GET", "/favicon.ico" }, { "POST", "/soundcloud" } })
        EXPECT_EQ(fetchPumping(base + path, Exchange().withMethod(method)).status, 404) << method << " " << path;
    EXPECT_TRUE(taken.empty());

    auto answer = fetchPumping(uri + "?code=C1&state=S1");
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("has the sign-in's answer"), std::string::npos);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], uri + "?code=C1&state=S1");
    // A replay while it is still open is refused and reaches no one.
    EXPECT_EQ(fetchPumping(uri + "?code=C1&state=S1").status, 410);
    EXPECT_EQ(taken.size(), 1u);
    // Closing is delayed after the accepted redirect, which is why the replay above still got an
    // HTTP answer. Once this run is over the port must refuse connections altogether.
    fnd::RunLoop::main().runFor(1.5);
    EXPECT_FALSE(listener->isOpen());
    EXPECT_EQ(fetch(uri + "?code=C1&state=S1").code, CURLE_COULDNT_CONNECT);
    // Running on for much longer shows that an accepted redirect also cancels the expiry callback.
    fnd::RunLoop::main().runFor(400);
    EXPECT_EQ(expired, 0);
}

TEST_F(RedirectListenerTest, ARefusedRedirectSaysSoAndNoRedirectInTimeExpires)
{
    auto refusing = net::RedirectListener::make("/cb", [](std::string const&) { return false; }, [] {});
    ASSERT_TRUE(refusing);
    auto answer = fetchPumping(refusing->redirectURI() + "?state=foreign");
    EXPECT_EQ(answer.status, 400);
    EXPECT_NE(answer.body.find("did not work"), std::string::npos);

    int expired = 0;
    bool taken = false;
    // The assignment is also the return value, so this callback would accept any redirect that
    // arrived and leave a trace in `taken`.
    auto waiting = net::RedirectListener::make("/cb", [&](std::string const&) { return taken = true; },
                                               [&] { ++expired; }, 300);
    ASSERT_TRUE(waiting);
    // The limit is 300 seconds: at 299 nothing may have expired, and 2 more bring the total to
    // 301, by which time the callback must have run exactly once.
    fnd::RunLoop::main().runFor(299);
    EXPECT_EQ(expired, 0);
    fnd::RunLoop::main().runFor(2);
    EXPECT_EQ(expired, 1);
    EXPECT_FALSE(waiting->isOpen());
    EXPECT_EQ(fetch(waiting->redirectURI() + "?state=late").code, CURLE_COULDNT_CONNECT);
    EXPECT_FALSE(taken);
}

}
