/*
 * Checks that a passcode can be set, verified, replaced and removed through a store that keeps a
 * salted hash in a keychain item, beside a count of failed attempts and a lock date. The fixture
 * moves the storage into a temporary folder, so a test begins with nothing stored. Several tests
 * open a second store or a keychain item under the same name, which shows that the state lives in
 * storage and not in the object. The last test stands apart and checks when the biometrics reply
 * arrives.
 */
#include <gtest/gtest.h>

#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "security/Keychain.h"
#include "security/LocalAuthentication.h"
#include "security/PasscodeStore.h"
#include "support/TempDir.h"

using sec::PasscodeStore;
using testing_support::TempDir;
using testing_support::readAll;

namespace {

struct Passcode : ::testing::Test {
    void SetUp() override { fnd::Locations::setSandboxForTesting(dir.path()); }
    void TearDown() override { fnd::Locations::setSandboxForTesting(""); }
    TempDir dir;
    PasscodeStore store { "LockPa", "lock-service" };
};

}

TEST_F(Passcode, VerifiesOnlyTheExactPasscode)
{
    EXPECT_FALSE(store.hasPasscode());
    EXPECT_FALSE(store.verify(""));
    EXPECT_FALSE(store.verify("1234"));
    ASSERT_TRUE(store.setPasscode("Secret1"));
    EXPECT_TRUE(store.hasPasscode());
    for (auto const& [entry, right] : std::vector<std::pair<std::string, bool>> {
             { "Secret1", true }, { "secret1", false }, { "Secret", false }, { "Secret1 ", false }, { "", false } }) {
        SCOPED_TRACE(entry);
        // A new object for each entry, so the answer has to come from storage and not from
        // anything the first object remembers.
        EXPECT_EQ(PasscodeStore("LockPa", "lock-service").verify(entry), right);
    }
    ASSERT_TRUE(store.setPasscode("0000"));
    EXPECT_FALSE(store.verify("Secret1"));
    EXPECT_TRUE(store.verify("0000"));
}

TEST_F(Passcode, NothingOfThePasscodeReachesTheStoreFile)
{
    ASSERT_TRUE(store.setPasscode("4711"));
    auto file = readAll(sec::KeychainItem::storePath());
    EXPECT_EQ(file.find("4711"), std::string::npos);
    // Nor in the encodings a careless store would use.
    EXPECT_EQ(file.find("NDcxMQ"), std::string::npos);   // base64
    // The ASCII codes of 4, 7, 1 and 1 are 0x34, 0x37, 0x31 and 0x31.
    EXPECT_EQ(file.find("34373131"), std::string::npos);  // hex
    EXPECT_NE(sec::KeychainItem("LockPa").data().find("$argon2id$"), std::string::npos);
    EXPECT_EQ(sec::KeychainItem("LockPa").attribute("service"), "lock-service");
}

TEST_F(Passcode, EachStoringTakesAFreshSalt)
{
    ASSERT_TRUE(store.setPasscode("1234"));
    auto first = sec::KeychainItem("LockPa").data();
    ASSERT_TRUE(store.setPasscode("1234"));
    auto second = sec::KeychainItem("LockPa").data();
    // The same passcode gives different data, so verifying has to take the salt from what is
    // stored.
    EXPECT_NE(first, second);
    EXPECT_TRUE(store.verify("1234"));
}

TEST_F(Passcode, AttemptCountAndLockoutSurviveARestartAndANewPasscodeClearsThem)
{
    ASSERT_TRUE(store.setPasscode("1234"));
    EXPECT_EQ(store.failedAttempts(), 0u);
    EXPECT_FALSE(store.lockUntilDate());
    // A quarter is exact in binary, so the plain equality below holds if the date is kept without
    // rounding.
    ASSERT_TRUE(store.setFailedAttempts(3, fnd::Date { 1234567.25 }));

    PasscodeStore again("LockPa", "lock-service");
    EXPECT_EQ(again.failedAttempts(), 3u);
    ASSERT_TRUE(again.lockUntilDate());
    EXPECT_EQ(again.lockUntilDate()->seconds, 1234567.25);
    EXPECT_TRUE(again.verify("1234"));   // the count lives beside the hash, not in its place

    ASSERT_TRUE(again.setPasscode("5678"));
    // Read through the older object, which must notice what the other one changed.
    EXPECT_EQ(store.failedAttempts(), 0u);
    EXPECT_FALSE(store.lockUntilDate());
}

TEST_F(Passcode, RemovingForgetsEverythingAndNeverStoredIsFine)
{
    EXPECT_TRUE(store.remove());
    ASSERT_TRUE(store.setPasscode("1234"));
    ASSERT_TRUE(store.setFailedAttempts(2, std::nullopt));
    // Storing an empty passcode acts as removal and takes the attempt count with it.
    ASSERT_TRUE(store.setPasscode(""));
    EXPECT_FALSE(store.hasPasscode());
    EXPECT_FALSE(store.verify("1234"));
    EXPECT_EQ(store.failedAttempts(), 0u);
}

TEST_F(Passcode, DamagedHashNeverVerifies)
{
    for (std::string hash : std::vector<std::string> { "$argon2id$v=19$m=65536,t=2,p=1$broken", "1234", std::string(200, 'x') }) {
        SCOPED_TRACE(hash);
        ASSERT_TRUE(sec::KeychainItem("LockPa").setData(hash));
        // Damaged data still counts as a passcode, so damage does not look like a store without
        // one.
        EXPECT_TRUE(store.hasPasscode());
        EXPECT_FALSE(store.verify("1234"));
        // The stored text itself is tried too; it would pass if the store fell back to comparing
        // plain text.
        EXPECT_FALSE(store.verify(hash));
    }
}

TEST(LocalAuthentication, BiometricsAreUnavailableAndTheReplyComesLater)
{
    fnd::RunLoop::resetMainForTesting(true);
    auto& system = sec::LocalAuthentication::shared();
    EXPECT_FALSE(system.canEvaluateBiometrics());
    std::vector<bool> replies;
    system.evaluateBiometrics("reason", [&](bool passed) { replies.push_back(passed); });
    EXPECT_TRUE(replies.empty());
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(replies, std::vector<bool> { false });
}
