#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VORNMurmurcase/cloudsync/DropboxTransfer.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "services/DropboxApi.h"
#include "support/FakeDropbox.h"
#include "support/TempDir.h"

// A fake Dropbox on 127.0.0.1 with a client of it, a sandbox of its own, the main screen's Dropbox fields, and the
// main loop under a manual clock that stands still while HTTP answers arrive.
class DropboxFixture : public ::testing::Test {
protected:
    static constexpr char kToken[] = "FAKESECRET-dropbox-fixture-token";

    explicit DropboxFixture(double idleTimeout) : m_idleTimeout(idleTimeout) {}

    void SetUp() override
    {
        fnd::RunLoop::resetMainForTesting(true);
        fnd::Locations::setSandboxForTesting(sandbox.path());
        fnd::UserDefaults::resetStandardForTesting();
        fake = std::make_unique<testing_support::FakeDropbox>(server.path(), kToken);
        ASSERT_TRUE(fake->start());
        useIdleTimeout(m_idleTimeout);
    }
    // The client the transfers use from now on gives up on a silent exchange after `seconds`.
    void useIdleTimeout(double seconds)
    {
        svc::DropboxApi::Config config;
        config.apiURL = config.contentURL = fake->url();
        config.token = [] { return std::string(kToken); };
        config.idleTimeout = seconds;
        api = std::make_shared<svc::DropboxApi>(config);
    }
    void TearDown() override
    {
        fnd::waitUntilIdle();
        fake->stop();
        fnd::Locations::setSandboxForTesting("");
    }

    cloudsync::DropboxScreenFields fields()
    {
        return { mainArr, countToSendInit, currentSendingInit, sendingIndex, isDownlodingOrUploaDrBox,
                 isAutoDropBox, isSyncingDrBox, stateFileEN };
    }
    cloudsync::DropboxTransfer::ApiSource apiSource()
    {
        return [this] { return signedIn ? api : nullptr; };
    }

    // Runs the main loop until `done`, for at most a minute.
    void runUntil(std::function<bool()> const& done)
    {
        // Only a guard against a hang: several 100 MB bodies under ASan on a loaded machine took more than 60 s.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            fnd::RunLoop::main().runOnce(0.02);
    }
    // Lets what is under way arrive (a quarter of a second of real time).
    void settle()
    {
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        while (std::chrono::steady_clock::now() < until)
            fnd::RunLoop::main().runOnce(0.02);
    }
    std::size_t count(std::string const& route) const
    {
        std::size_t n = 0;
        for (auto const& r : fake->log())
            n += r.route == route;
        return n;
    }

    testing_support::TempDir sandbox, server, local;
    std::unique_ptr<testing_support::FakeDropbox> fake;
    std::shared_ptr<svc::DropboxApi> api;
    bool signedIn = true;
    std::vector<std::string> mainArr;
    std::int64_t countToSendInit = 0, currentSendingInit = 0;
    std::int32_t sendingIndex = 3, stateFileEN = -1;
    bool isDownlodingOrUploaDrBox = false, isAutoDropBox = false, isSyncingDrBox = false;

private:
    double m_idleTimeout;
};
