#include "host/Instance.h"

#include <gtest/gtest.h>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "support/TempDir.h"

using testing_support::TempDir;

namespace {

// Runs the main loop until `done` or a deadline; the channel's thread posts what it receives.
template <typename F>
bool runUntil(F done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        fnd::RunLoop::main().runOnce(0.01);
    return done();
}

}

TEST(InstanceChannel, SecondStartHandsFilesAndActionsToTheFirst)
{
    fnd::RunLoop::resetMainForTesting(false);
    TempDir dir;
    std::string key = dir.path();
    std::vector<std::string> files, actions;
    int calls = 0;
    auto first = host::InstanceChannel::listen(key, [&](std::vector<std::string> f, std::vector<std::string> a) {
        files = f;
        actions = a;
        ++calls;
    });
    ASSERT_TRUE(first);
    EXPECT_FALSE(host::InstanceChannel::listen(key, [](auto, auto) {})) << "a second listener for one sandbox";

    std::string talk = dir.write("talk one.mp3", "ID3");
    ASSERT_TRUE(host::InstanceChannel::sendToRunning(key, { talk }, { "Record" }));
    ASSERT_TRUE(runUntil([&] { return calls == 1; }));
    EXPECT_EQ(files, std::vector<std::string> { talk });
    EXPECT_EQ(actions, std::vector<std::string> { "Record" });
}

TEST(InstanceChannel, NothingAnswersForAnotherSandboxOrAfterTheFirstEnds)
{
    TempDir a, b;
    {
        auto first = host::InstanceChannel::listen(a.path(), [](auto, auto) {});
        ASSERT_TRUE(first);
        EXPECT_FALSE(host::InstanceChannel::sendToRunning(b.path(), {}, { "Play" }));
    }
    EXPECT_FALSE(host::InstanceChannel::sendToRunning(a.path(), {}, { "Play" }));
    EXPECT_TRUE(host::InstanceChannel::listen(a.path(), [](auto, auto) {}));
}

TEST(Inbox, CopiesUnderAFreeNameAndLeavesTheOriginal)
{
    TempDir sandbox, outside;
    fnd::Locations::setSandboxForTesting(sandbox.path());
    std::string original = outside.write("Lecture 3.wav", "RIFF1");
    std::string error;

    std::string first = host::copyIntoInbox(original, &error);
    std::string second = host::copyIntoInbox(original, &error);
    EXPECT_EQ(first, fnd::Locations::documents() + "/Inbox/Lecture 3.wav") << error;
    EXPECT_EQ(second, fnd::Locations::documents() + "/Inbox/Lecture 3-2.wav") << error;
    EXPECT_EQ(testing_support::readAll(second), "RIFF1");
    EXPECT_EQ(testing_support::readAll(original), "RIFF1");

    EXPECT_EQ(host::copyIntoInbox(outside.file("absent.mp3"), &error), "");
    EXPECT_NE(error, "");
    EXPECT_EQ(host::copyIntoInbox(outside.path(), &error), "") << "a folder is no file";
    fnd::Locations::setSandboxForTesting("");
}
