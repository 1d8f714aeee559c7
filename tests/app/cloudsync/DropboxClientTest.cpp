/*
 * Follows the shared Dropbox client through sign-in, use and unlinking, against a fake server on a
 * temporary folder. A sign-in is played by catching the address meant for the browser and handing
 * back a redirect with a token. One test installs the client before signing in and the other
 * after, so both orders must end with a usable client.
 */
#include "VORNMurmurcase/cloudsync/DropboxClient.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/DispatchQueue.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "services/DropboxApi.h"
#include "services/DropboxSession.h"
#include "support/FakeDropbox.h"
#include "support/TempDir.h"

namespace {

using testing_support::TempDir;

class DropboxClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::RunLoop::resetMainForTesting(true);
        fnd::Locations::setSandboxForTesting(sandbox.path());
        svc::DropboxSession::resetSharedForTesting();
        svc::DropboxSession::shared().setupWithAppKey("appkey");
        std::filesystem::create_directories(server.path());
        // The server gets the same token that signIn() puts in the redirect, so requests carry the
        // one it was set up with.
        fake = std::make_unique<testing_support::FakeDropbox>(server.path(), "FAKESECRET-token-from-sign-in");
        ASSERT_TRUE(fake->start());
    }
    void TearDown() override
    {
        // The session and the client are global, so both are cleared before the sandbox path is
        // reset.
        svc::DropboxSession::shared().unlink();
        cloudsync::setSharedDropboxClient(nullptr);
        fnd::Locations::setSandboxForTesting("");
    }

    // The browser's way back with a token for the running sign-in.
    void signIn()
    {
        std::string opened;
        auto& session = svc::DropboxSession::shared();
        ASSERT_TRUE(session.authorize([&](std::string const& url) {
            opened = url;
            return true;
        }));
        // Skips the six characters of "state=" and takes the rest of the address, which works as
        // long as state is the last parameter. The redirect must bring this value back to belong
        // to the running sign-in.
        auto state = opened.substr(opened.find("state=") + 6);
        ASSERT_EQ(session.handleRedirectURL("db-appkey://2/token#access_token=FAKESECRET-token-from-sign-in&uid=7&state=" + state),
                  svc::DropboxSession::Redirect::Linked);
    }

    TempDir sandbox, server;
    std::unique_ptr<testing_support::FakeDropbox> fake;
};

TEST_F(DropboxClientTest, TheSharedClientFollowsSignInAndUnlink)
{
    cloudsync::installDropboxClient({ fake->url(), fake->url(), "" });
    EXPECT_EQ(cloudsync::sharedDropboxClient(), nullptr) << "signed out at start";

    signIn();
    auto client = cloudsync::sharedDropboxClient();
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->isSignedIn());
    ASSERT_NE(cloudsync::sharedDropboxApi(), nullptr);

    // The library's move reaches the service with the session's token; a missing source is a 409.
    server.write("Work/Take.mp3", "abc");
    DropboxClient::Reply moved, missing;
    // The lower-case source path must find Work/Take.mp3, so the lookup ignores case. Both
    // callbacks write to locals, so the wait below has to finish before these are read or go out
    // of scope.
    client->moveV2("/work/take.mp3", "/Home/Take.mp3", [&](DropboxClient::Reply const& r) { moved = r; });
    client->deleteV2("/nothing.mp3", [&](DropboxClient::Reply const& r) { missing = r; });
    fnd::waitUntilIdle();
    EXPECT_TRUE(moved.ok) << moved.error;
    EXPECT_TRUE(std::filesystem::exists(server.file("Home/Take.mp3")));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.httpStatus, 409);

    svc::DropboxSession::shared().unlink();
    EXPECT_EQ(cloudsync::sharedDropboxClient(), nullptr);
    EXPECT_EQ(cloudsync::sharedDropboxApi(), nullptr);
}

TEST_F(DropboxClientTest, AStoredSignInGivesAClientAtStartUp)
{
    signIn();
    // Clears whatever the sign-in may have set, so a client found below must come from the install
    // call.
    cloudsync::setSharedDropboxClient(nullptr);
    cloudsync::installDropboxClient({ fake->url(), fake->url(), "" });
    EXPECT_NE(cloudsync::sharedDropboxApi(), nullptr);
}

}
