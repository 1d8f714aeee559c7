/*
 * Plays short sounds through an id-based interface: a sound is created from a file path, played
 * with an optional completion, then disposed. The fixture points the bundle at the source tree's
 * resources and selects the null backend before each test. Running the main loop moves playback
 * time forward, and waitUntilIdle lets queued work end before a result is read.
 */
#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "audio/Device.h"
#include "audio/FileInfo.h"
#include "audio/SystemSound.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "support/TempDir.h"

using namespace audio;

namespace {

class SystemSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::RunLoop::resetMainForTesting(true);
        fnd::Locations::setBundleForTesting(std::string(MURMURCASE_SOURCE_DIR) + "/resources");
        DeviceChoice choice;
        choice.backend = Backend::Null;
        Device::configure(choice);
    }
    void TearDown() override { fnd::Locations::setBundleForTesting(""); }
};

}

TEST_F(SystemSoundTest, TheStartToneIsAShortSoundOfTheBundle)
{
    auto path = bundleSoundPath("begin_record3332", "aiff");
    ASSERT_FALSE(path.empty());
    auto info = readFileInfo(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type, AudioFileType::Aiff);
    EXPECT_GT(info->duration, 0.1);
    EXPECT_LT(info->duration, 1.0);
    EXPECT_EQ(bundleSoundPath("no_such_sound", "aiff"), "");
}

TEST_F(SystemSoundTest, PlaysForItsDurationAndCompletesOnAnotherThread)
{
    SystemSoundID id = 0;
    ASSERT_EQ(systemSoundCreate(bundleSoundPath("begin_record3332", "aiff"), &id), kNoErr);
    std::atomic<int> completions { 0 };
    std::thread::id thread;
    ASSERT_EQ(systemSoundPlay(id, [&] {
        // `thread` is plain data: it is written before the atomic increment, so a test thread that
        // has read a count of 1 also sees the id.
        thread = std::this_thread::get_id();
        ++completions;
    }), kNoErr);
    fnd::RunLoop::main().runFor(0.2);
    fnd::waitUntilIdle();
    EXPECT_EQ(completions, 0) << "the tone lasts 0.22 s";
    // 0.2 s plus 0.05 s makes 0.25 s, just past the end of the tone.
    fnd::RunLoop::main().runFor(0.05);
    fnd::waitUntilIdle();
    EXPECT_EQ(completions, 1);
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(systemSoundDispose(id), kNoErr);
    EXPECT_EQ(systemSoundPlay(id), kErrInvalidParameter) << "disposed";
}

TEST_F(SystemSoundTest, ASoundThatCannotBeUsedFailsAtOnce)
{
    testing_support::TempDir dir;
    std::ofstream(dir.file("tone.aiff")) << "FORM but nothing else";
    SystemSoundID id = 0;
    EXPECT_EQ(systemSoundCreate(dir.file("missing.aiff"), &id), kErrFileNotFound);
    EXPECT_NE(systemSoundCreate(dir.file("tone.aiff"), &id), kNoErr);
    EXPECT_EQ(systemSoundPlay(12345), kErrInvalidParameter);
    EXPECT_EQ(systemSoundDispose(12345), kErrInvalidParameter);

    // The sound is created while the null backend is still selected, so the failure below belongs
    // to play alone.
    ASSERT_EQ(systemSoundCreate(bundleSoundPath("begin_record3332", "aiff"), &id), kNoErr);
    setenv("MURMURCASE_AUDIO", "pulse", 1);
    setenv("PULSE_SERVER", ("unix:" + dir.file("none")).c_str(), 1);
    Device::configureFromEnvironment();
    // The variables matter only while configureFromEnvironment runs, so they are cleared at once
    // and cannot reach later tests.
    unsetenv("MURMURCASE_AUDIO");
    unsetenv("PULSE_SERVER");
    bool completed = false;
    EXPECT_EQ(systemSoundPlay(id, [&] { completed = true; }), kErrNoDevice);
    // Runs on for longer than the tone, so a late completion would show: a failed play reports
    // through its return code only.
    fnd::RunLoop::main().runFor(1);
    fnd::waitUntilIdle();
    EXPECT_FALSE(completed);
}
