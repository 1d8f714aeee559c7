// The watch's own recordings: the local list, the recorder's completion paths, transfers and their deletion, the
// phone's acknowledgments, sending again and playing.
#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

#include "WatchFixture.h"
#include "audio/AacWriter.h"
#include "audio/CaptureSource.h"
#include "audio/Device.h"
#include "audio/FileInfo.h"
#include "foundation/DateFormatter.h"
#include "foundation/FileManager.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "watch/WatchSession.h"
#include "watch/shared/WatchProtocol.h"

namespace {

namespace wp = watchprotocol;
using Screen = watchtest::WatchScreen;
using fnd::FileManager::exists;

// `seconds` of a tone as AAC in MPEG-4, as the watch's recorder writes it.
void writeRecording(std::string const& path, double seconds)
{
    auto format = audio::StreamDescription::linearPCM(44100, 1, 16);
    audio::OSStatus status = 0;
    auto writer = audio::AacWriter::create(path, format, 96000, &status);
    ASSERT_TRUE(writer) << status;
    std::vector<std::int16_t> samples(std::size_t(44100 * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(8000 * std::sin(double(i) * 2 * M_PI * 440 / 44100));
    ASSERT_EQ(writer->write(samples.data(), std::uint32_t(samples.size())), 0);
    ASSERT_EQ(writer->close(), 0);
}

std::size_t filesAtPhone(linktest::Recorder& phone)
{
    std::lock_guard lock(phone.mutex);
    return phone.files.size();
}

TEST_F(Screen, TheLocalListShowsTheWatchsRecordings)
{
    writeRecording(folder() + "/2016-03-05 14:07:09.mp4", 2);
    fnd::FileManager::writeAtomically(folder() + "/2016-03-05 15:00:00.MP4", "not audio at all");
    fnd::FileManager::writeAtomically(folder() + "/notes.txt", "not a recording");
    ::mkdir((folder() + "/folder.mp4").c_str(), 0700);
    showMain();
    auto& s = screen();
    auto state = [&] {
        return s.pos->text() + " " + s.tracklable->text() + " " + s.timeClockLabel->text() + " "
            + (s.upButton->isEnabled() ? "U" : "-") + (s.downButton->isEnabled() ? "D" : "-")
            + (s.playButt->isEnabled() ? "P" : "-");
    };
    ASSERT_EQ(s.tracks.size(), 2u);
    EXPECT_EQ(state(), "1/2 2016-03-05 14:07:09 0:02 -DP");
    s.downButtonAction();
    // A file that is no audio is listed with the length 0:00, and plays from its own name.
    EXPECT_EQ(state(), "2/2 2016-03-05 15:00:00 0:00 U-P");
    EXPECT_EQ(s.lastRecordingURL, folder() + "/2016-03-05 15:00:00.MP4");
    s.downButtonAction();   // past the end: nothing shown changes
    EXPECT_EQ(state(), "2/2 2016-03-05 15:00:00 0:00 U-P");

    // The index shown is brought back into range when the list shrinks.
    fnd::FileManager::remove(folder() + "/2016-03-05 15:00:00.MP4");
    s.currentWatchTrack = 1;
    s.updateNoReachable();
    EXPECT_EQ(state(), "1/1 2016-03-05 14:07:09 0:02 --P");
    fnd::FileManager::remove(folder() + "/2016-03-05 14:07:09.mp4");
    s.updateNoReachable();
    EXPECT_EQ(state(), "   ---");
    EXPECT_TRUE(s.recordButton->isEnabled());

    // Two recordings in one second: the later takes the next free second.
    fnd::DateFormatter format("yyyy-MM-dd' 'HH:mm:ss");
    auto now = fnd::Date::now();
    std::string first = watch::InterfaceController::newRecordingPath(folder(), now);
    EXPECT_EQ(first, folder() + "/" + format.string(now) + ".mp4");
    fnd::FileManager::writeAtomically(first, "x");
    EXPECT_EQ(watch::InterfaceController::newRecordingPath(folder(), now),
              folder() + "/" + format.string(fnd::Date { now.seconds + 1 }) + ".mp4");
}

// The recorder's completion: saved with and without automatic sending, with "localOnly" on and off; not saved; an
// error.
TEST_F(Screen, TheRecordersCompletionPaths)
{
    startPhone();
    showMain();
    auto& s = screen();
    auto& defaults = fnd::UserDefaults::standard();
    auto recordFor = [&](double seconds, bool save) {
        s.startRecordingAppleWatch();
        EXPECT_NE(recorder(), nullptr);
        if (!recorder())
            return;
        advance(seconds);
        if (save)
            recorder()->done();
        else
            recorder()->cancel();
    };

    // Saved and sent: the phone gets the file; the watch deletes its copy once the transfer is done, and polls.
    recordFor(2.0, true);
    ASSERT_TRUE(pump([&] { return filesAtPhone(phoneEvents) == 1; }));
    {
        std::lock_guard lock(phoneEvents.mutex);
        EXPECT_GT(phoneEvents.files[0].bytes.size(), 1000u);
    }
    EXPECT_TRUE(pump([&] { return s.recordings().paths().empty(); }));
    EXPECT_TRUE(pump([&] { return fnd::isRunning(s.backgroundTimer); }));

    // Saved with "noAutoSend": kept, nothing sent; its length and place are shown.
    defaults.setBool("noAutoSend", true);
    recordFor(3.0, true);
    ASSERT_EQ(s.recordings().paths().size(), 1u);
    std::string kept = s.recordings().paths()[0];
    auto info = audio::readFileInfo(kept);
    ASSERT_TRUE(info);
    EXPECT_NEAR(info->duration, 3.0, 0.15);
    EXPECT_EQ(s.pos->text(), "1/1");
    EXPECT_EQ(s.lastRecordingURL, kept);
    EXPECT_EQ(filesAtPhone(phoneEvents), 1u);

    // "localOnly" on: saved, sent (automatic sending back on), and the local list shown instead of polling.
    defaults.setBool("noAutoSend", false);
    defaults.setBool("localOnly", true);
    recordFor(1.0, true);
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(fnd::isRunning(s.backgroundTimer));
    EXPECT_EQ(s.tracks.size(), 2u);
    ASSERT_TRUE(pump([&] { return filesAtPhone(phoneEvents) == 2; }));
    EXPECT_TRUE(pump([&] { return s.recordings().paths().size() == 1; }));

    // Not saved: nothing is left and nothing sent.
    auto before = s.recordings().paths();
    recordFor(1.0, false);
    EXPECT_EQ(recorder(), nullptr);
    EXPECT_EQ(s.recordings().paths(), before);
    auto names = fnd::FileManager::contentsOfDirectory(folder()).value_or(std::vector<std::string> {});
    for (auto const& name : names)
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;

    // An error (the microphone refuses to start): the recorder is dismissed and nothing is kept.
    audio::DeviceChoice failing = audio::Device::current();
    failing.synthetic.failures.push_back({ audio::QueueCall::Start, audio::kErrInjected, 0 });
    audio::Device::configure(failing);
    s.startRecordingAppleWatch();
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(recorder(), nullptr);
    EXPECT_EQ(s.recordings().paths(), before);
    EXPECT_EQ(filesAtPhone(phoneEvents), 2u);
}

TEST_F(Screen, AcknowledgmentsDeleteOnlyTheWatchsOwnRecordings)
{
    startPhone();
    showMain();
    auto& s = screen();
    for (std::string name : { "a.mp4", "b.MP4", "keep.mp4", "notes.txt" })
        fnd::FileManager::writeAtomically(folder() + "/" + name, "x");
    fnd::FileManager::writeAtomically(folder() + "/../x.mp4", "outside");
    ::mkdir((folder() + "/sub").c_str(), 0700);
    fnd::FileManager::writeAtomically(folder() + "/sub/c.mp4", "inside a folder");
    ::mkdir((folder() + "/dir.mp4").c_str(), 0700);
    struct Case {
        std::string name;
        bool byUserInfo;
        std::string path;   // what must be gone ("" for nothing) or stay
        bool deleted;
    };
    std::vector<Case> cases {
        { "a.mp4", false, folder() + "/a.mp4", true },
        { "b.MP4", true, folder() + "/b.MP4", true },
        { "../x.mp4", false, folder() + "/../x.mp4", false },
        { "sub/c.mp4", true, folder() + "/sub/c.mp4", false },
        { "dir.mp4", false, folder() + "/dir.mp4", false },
        { "notes.txt", true, folder() + "/notes.txt", false },
        { "gone.mp4", false, folder() + "/keep.mp4", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name + (c.byUserInfo ? " by user info" : " by context"));
        s.stopUpdateTimer();
        auto ack = wp::makeDeleteLastTrack(c.name);
        if (c.byUserInfo)
            s.didReceiveUserInfo(ack);
        else
            s.didReceiveApplicationContext(ack);
        EXPECT_EQ(!exists(c.path), c.deleted);
        // A deletion starts polling again; an ignored acknowledgment does nothing at all.
        EXPECT_EQ(fnd::isRunning(s.backgroundTimer), c.deleted);
    }
    // Over the link: the phone's application context reaches the screen and deletes the file.
    fnd::FileManager::writeAtomically(folder() + "/late.mp4", "x");
    ASSERT_TRUE(phone->updateApplicationContext(wp::makeDeleteLastTrack("late.mp4")).ok);
    EXPECT_TRUE(pump([&] { return !exists(folder() + "/late.mp4"); }));
}

TEST_F(Screen, SendingAgainTwiceSendsEveryFileTwice)
{
    fnd::UserDefaults::standard().setBool("noAutoSend", true);
    writeRecording(folder() + "/2016-03-05 14:07:09.mp4", 1);
    writeRecording(folder() + "/2016-03-05 14:07:10.mp4", 1);
    // The phone is away while the user asks twice; the transfers wait for it.
    showMain();
    auto& s = screen();
    s.shareAgain();
    EXPECT_EQ(watch::InterfaceController::transfersOfLastSending().size(), 2u);
    s.shareAgain();
    EXPECT_EQ(watch::InterfaceController::transfersOfLastSending().size(), 2u);
    startPhone();
    EXPECT_TRUE(pump([&] { return filesAtPhone(phoneEvents) >= 2; }));
    // Each completed transfer deletes its file; the one queued after it finds it gone and the watch keeps nothing.
    EXPECT_TRUE(pump([&] { return s.recordings().paths().empty(); }));
}

TEST_F(Screen, PlayingARecordingAndOneDeletedMeanwhile)
{
    writeRecording(folder() + "/2016-03-05 14:07:09.mp4", 1);
    showMain();
    auto& s = screen();
    ASSERT_TRUE(s.playButt->isEnabled());
    s.playButton();
    ASSERT_NE(player(), nullptr);
    EXPECT_TRUE(player()->player() && player()->player()->isPlaying());
    // It plays to its end and the player closes by itself.
    EXPECT_TRUE(pump([&] {
        advance(0.2);
        return player() == nullptr;
    }));

    fnd::FileManager::remove(folder() + "/2016-03-05 14:07:09.mp4");
    s.playButton();
    EXPECT_EQ(player(), nullptr);
    EXPECT_EQ(s.tracklable->text(), "");
    EXPECT_FALSE(s.playButt->isEnabled());
}

}
