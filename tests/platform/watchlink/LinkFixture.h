/*
 * Runs both ends of a link inside one test process, with a recorder as the delegate of each. A
 * test starts either side or both, waits for them to reach each other, and then reads what the
 * recorders noted. The two sessions share a socket path but stage files in separate folders.
 */
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LinkTestSupport.h"
#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "support/TempDir.h"
#include "watchlink/Session.h"

namespace linktest {

// A phone and a watch session in this process, over a socket in a fresh folder, with the main loop on a manual
// clock so that reply time-outs move only when a test says so.
class WatchLink : public ::testing::Test {
protected:
    static constexpr double kReplyTimeout = 5.0;

    void SetUp() override { fnd::RunLoop::resetMainForTesting(true); }
    void TearDown() override
    {
        // The sessions go first, then work still queued is allowed to finish, and only then is the
        // loop it may use reset.
        watch.reset();
        phone.reset();
        fnd::waitUntilIdle();
        fnd::RunLoop::resetMainForTesting(true);
    }

    std::string socketPath() const { return dir.file("link/watchlink.sock"); }

    watchlink::SessionOptions options(watchlink::Role role) const
    {
        watchlink::SessionOptions o;
        o.role = role;
        o.socketPath = socketPath();
        o.stagingFolder = dir.file(role == watchlink::Role::Phone ? "phone-inbox" : "watch-inbox");
        o.replyTimeout = kReplyTimeout;
        o.reconnectInterval = 0.02;
        return o;
    }

    std::unique_ptr<watchlink::Session> start(watchlink::SessionOptions const& o, Recorder& events)
    {
        auto session = std::make_unique<watchlink::Session>(o);
        // The delegate is set before activation so that the earliest events are recorded too.
        session->setDelegate(&events);
        auto status = session->activateSession();
        EXPECT_TRUE(status.ok) << status.message;
        return session;
    }
    void startPhone() { phone = start(options(watchlink::Role::Phone), phoneEvents); }
    void startWatch() { watch = start(options(watchlink::Role::Watch), watchEvents); }

    bool bothReachable()
    {
        // The condition is looked at again whenever the recorder is notified. A session that was
        // never started counts as unreachable, so the wait ends in false.
        return phoneEvents.waitFor([&] { return phone && phone->isReachable(); })
            && watchEvents.waitFor([&] { return watch && watch->isReachable(); });
    }
    bool connectBoth()
    {
        startPhone();
        startWatch();
        return bothReachable();
    }

    // Members are destroyed in reverse order, so the sessions go before the recorders they point
    // to and the folder they use.
    testing_support::TempDir dir;
    Recorder phoneEvents;
    Recorder watchEvents;
    std::unique_ptr<watchlink::Session> phone;
    std::unique_ptr<watchlink::Session> watch;
};

}
