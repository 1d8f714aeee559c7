#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MainScreenFixture.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/record/AQRecorder.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "audio/AudioSession.h"
#include "audio/Device.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/RunLoop.h"
#include "support/TempDir.h"
#include "ui/Touch.h"

namespace {

using Screen = VORNMP3MurmurcaseViewControlleriPhone;

constexpr unsigned kRate = 8000;

// A stretch of a 16-bit mono WAV file's frames that are consecutive counter frames: `length` frames from file
// frame `at`, the first being counter frame `counter`.
struct FrameRun {
    std::size_t at;
    std::int64_t counter;
    std::size_t length;
    bool operator==(FrameRun const&) const = default;
};

std::ostream& operator<<(std::ostream& os, FrameRun const& r)
{
    return os << "{" << r.at << ", " << r.counter << ", " << r.length << "}";
}

std::vector<FrameRun> runsOf(std::string const& path)
{
    auto const bytes = fnd::FileManager::readFile(path).value_or("");
    std::vector<FrameRun> runs;
    for (std::size_t at = 44, frame = 0; at + 2 <= bytes.size(); at += 2, ++frame) {
        std::int16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        std::int64_t const counter = std::uint16_t(v);
        if (!runs.empty() && std::uint16_t(runs.back().counter + std::int64_t(runs.back().length)) == counter)
            ++runs.back().length;
        else
            runs.push_back({ frame, counter, 1 });
    }
    return runs;
}

// The main screen over the synthetic microphone, which hears counter frames 0, 1, 2... from every start.
class EditRecording : public MainScreenTest {
protected:
    EditRecording()
    {
        audio::SyntheticSignal counter;
        counter.kind = audio::SyntheticSignal::Kind::Counter;
        audio::DeviceChoice choice;
        choice.backend = audio::Backend::Synthetic;
        choice.synthetic = audio::SyntheticConfig::forever(counter);
        audio::Device::configure(std::move(choice));
        audio::AudioSession::resetSharedForTesting();
        kOEF = 1.0f;
    }
    void TearDown() override { resetAudio(); }
    static void resetAudio()
    {
        auto& audio = Screen::getAudioController();
        audio.stop();
        audio.appendReverce();
        audio.setEPreviousAudioState(kAudioStopped);
        audio.setCurrentFormat("MP3 128 kbps 44kHz");
        audio.setNeededSettingsByCurrFormat("MP3 128 kbps 44kHz");
    }

    // A WAV record of `seconds` of counter frames, written by the recorder alone.
    std::string record(std::string const& name, double seconds)
    {
        std::string const path = docs() + "/" + name;
        AQRecorder r;
        EXPECT_EQ(r.StartRecord(kRecFormatWAV, path, kRate, 1, 0, 16), 0);
        runFor(seconds);
        r.StopRecord();
        return path;
    }

    void runFor(double seconds) { fnd::RunLoop::main().runFor(seconds); }

    // The record selected in audio-edit mode with the markers at `left` and `right` (ms).
    Screen& editing(double left, double right)
    {
        auto& s = make();
        s.selected = 0;
        s.appendButton();
        EXPECT_TRUE(s.isAppendActive);
        s.progressBar2->setLeftAndRight(left, right);
        s.refreshTimesForAppendState();
        return s;
    }
};

}

TEST_F(EditRecording, OverwritingARangeStopsAtTheRightMarker)
{
    // 1022 ms comes back from the recorder's seconds in single precision as 1021.99994: the stop must not rest on
    // the recorded time reaching the marker exactly.
    struct Case {
        double left, right;
        std::size_t leftFrame, rightFrame;
    };
    for (Case const c : { Case { 1000, 2000, kRate, 2 * kRate }, Case { 300, 1022, 2400, 8175 } }) {
        SCOPED_TRACE(testing::Message() << c.left << "-" << c.right);
        std::string const path = record("Memo.wav", 4.0);
        auto& s = editing(c.left, c.right);
        auto& audio = Screen::getAudioController();
        s.recordButtonAction();
        ASSERT_EQ(audio.eAudioState(), kAudioRecording);
        EXPECT_TRUE(s.needStopForAppend);
        EXPECT_FALSE(s.progressBar2->isHidden());

        // The left marker follows the position in the record; the right one stays.
        runFor(0.5);
        EXPECT_GT(s.progressBar2->leftValue(), c.left);
        EXPECT_LT(s.progressBar2->leftValue(), c.right);
        EXPECT_EQ(s.progressBar2->rightValue(), c.right);

        runFor((c.right - c.left) / 1000 + 0.5);
        EXPECT_EQ(audio.eAudioState(), kAudioStopped) << "stopped by itself at the right marker";
        EXPECT_FALSE(s.needStopForAppend);
        EXPECT_EQ(s.progressTimer, nullptr);
        // The markers are back on the range, and the record holds the new take in its place.
        EXPECT_EQ(s.progressBar2->leftValue(), c.left);
        EXPECT_EQ(s.progressBar2->rightValue(), c.right);
        EXPECT_EQ(runsOf(path), (std::vector<FrameRun> { { 0, 0, c.leftFrame },
                                                         { c.leftFrame, 0, c.rightFrame - c.leftFrame },
                                                         { c.rightFrame, std::int64_t(c.rightFrame),
                                                           4 * kRate - c.rightFrame } }));
        resetAudio();
    }
}

TEST_F(EditRecording, OverwritingFromAPointGrowsTheRecordPastItsEnd)
{
    std::string const path = record("Memo.wav", 2.0);
    auto& s = editing(1000, 1000);
    auto& audio = Screen::getAudioController();
    s.recordButtonAction();
    ASSERT_EQ(audio.eAudioState(), kAudioRecording);
    EXPECT_FALSE(s.needStopForAppend);
    runFor(0.5);
    EXPECT_EQ(s.progressBar2->leftValue(), s.progressBar2->rightValue()) << "both markers follow the position";
    EXPECT_GT(s.progressBar2->leftValue(), 1000);

    // Past the old end the screen shows an ordinary recording.
    runFor(1.0);
    EXPECT_TRUE(s.progressBar2->isHidden());
    EXPECT_FALSE(s.remainSpaseText->isHidden());
    EXPECT_EQ(audio.eAudioState(), kAudioRecording);
    s.stopButtonAction();
    EXPECT_EQ(audio.eAudioState(), kAudioStopped);
    EXPECT_EQ(runsOf(path), (std::vector<FrameRun> { { 0, 0, kRate }, { kRate, 0, 3 * kRate / 2 } }));
    EXPECT_FLOAT_EQ(s.i_files[0]->duration(), 2500);
}

TEST_F(EditRecording, ATakeIsInsertedAtTheMarkerAndTheOldRecordKept)
{
    std::string const path = record("Memo.wav", 3.0);
    Bookmarks old;
    old.insert(2500, L"old mark");
    std::string const bookmarks = Screen::getAudioController().bookmarkPath();
    fnd::FileManager::createDirectory(bookmarks);
    ASSERT_TRUE(old.save(bookmarks + "Memo.wav.bm"));

    auto& s = editing(1000, 1000);
    auto& audio = Screen::getAudioController();
    ASSERT_TRUE(s.navigationItem().leftBarButtonItems()[3]->isEnabled()) << "insert is offered at an inner point";
    s.insertButton();
    ASSERT_EQ(audio.eAudioState(), kAudioRecording);
    EXPECT_FALSE(s.pauseRecordButton->isEnabled()) << "a take cannot be paused";

    // The markers ride on the insert point plus the take; the span grows with it.
    runFor(1.0);
    EXPECT_EQ(s.progressBar2->leftValue(), 2000);
    EXPECT_EQ(s.progressBar2->rightValue(), 2000);
    EXPECT_EQ(s.progressBar2->maxValue(), 4000);
    EXPECT_EQ(s.currentTime->text(), "0:01/0:04");
    EXPECT_EQ(s.remainSpaseText->text().rfind("Time remains: ", 0), 0u) << s.remainSpaseText->text();

    s.stopButtonAction();
    EXPECT_FALSE(s.isInsertActive);
    fnd::waitUntilIdle();
    fnd::RunLoop::main().runUntilIdle();

    // The take's counter 0 to 7999 runs on into the record's own frames from 8000.
    EXPECT_EQ(runsOf(path), (std::vector<FrameRun> { { 0, 0, kRate }, { kRate, 0, 3 * kRate } }));
    std::string const kept = docs() + "/Memo_initial.wav";
    EXPECT_EQ(runsOf(kept), (std::vector<FrameRun> { { 0, 0, 3 * kRate } }));
    EXPECT_FALSE(fnd::FileManager::exists(docs() + "/insert.wav")) << "the take is deleted after the merge";
    EXPECT_FALSE(fnd::FileManager::exists(path + ".tmp"));

    // The kept copy took the old bookmarks; the merged record has the insert's two.
    Bookmarks const keptMarks(bookmarks + "Memo_initial.wav.bm");
    ASSERT_EQ(keptMarks.size(), 1);
    EXPECT_EQ(keptMarks.get_bookmark(0).position, 2500);
    Bookmarks const marks(bookmarks + "Memo.wav.bm");
    ASSERT_EQ(marks.size(), 2);
    EXPECT_EQ(marks.get_bookmark(0).name, L"insert");
    EXPECT_EQ(marks.get_bookmark(0).position, 1000);
    EXPECT_EQ(marks.get_bookmark(1).name, L"Stopped");
    EXPECT_EQ(marks.get_bookmark(1).position, 2000);

    auto const item = s.findTrackByPath(path);
    ASSERT_NE(item, nullptr);
    EXPECT_FLOAT_EQ(item->duration(), 4000);
    EXPECT_FALSE(item->RecFlag());
    EXPECT_FALSE(item->isInsertState());

    // A second insert keeps the first copy and numbers the next.
    s.progressBar2->setLeftAndRight(0, 0);
    s.refreshTimesForAppendState();
    s.insertButton();
    runFor(0.5);
    s.stopButtonAction();
    fnd::waitUntilIdle();
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(runsOf(docs() + "/Memo_initial1.wav"),
              (std::vector<FrameRun> { { 0, 0, kRate }, { kRate, 0, 3 * kRate } }));
    EXPECT_EQ(runsOf(kept), (std::vector<FrameRun> { { 0, 0, 3 * kRate } }));
    EXPECT_EQ(runsOf(path).front(), (FrameRun { 0, 0, kRate / 2 })) << "the take first";
}

TEST_F(EditRecording, AnArmedInsertThatNeverStartedMergesNothing)
{
    std::string const path = record("Memo.wav", 2.0);
    // An older take of the same name lies in the documents folder.
    std::string const stale = record("insert.wav", 1.0);
    auto before = fnd::FileManager::readFile(path);
    auto& s = editing(500, 500);
    auto& audio = Screen::getAudioController();
    // The engine refuses: it is not stopped.
    audio.setEAudioState(kAudioPlaybackPaused);
    s.insertButton();
    audio.setEAudioState(kAudioStopped);
    EXPECT_TRUE(s.isInsertActive);
    // Leaving the mode runs the stopped screen, which ends the armed insert.
    s.appendButton();
    fnd::waitUntilIdle();
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(s.isInsertActive);
    EXPECT_EQ(fnd::FileManager::readFile(path), before);
    EXPECT_FALSE(fnd::FileManager::exists(docs() + "/Memo_initial.wav"));
    EXPECT_TRUE(fnd::FileManager::exists(stale));
}

TEST_F(EditRecording, DraggingWhileARecordingIsPausedClosesItAndContinuesFromTheMarker)
{
    auto& s = make();
    auto& audio = Screen::getAudioController();
    audio.setCurrentFormat("WAV PCM 8kHz");
    audio.setNeededSettingsByCurrFormat("WAV PCM 8kHz");
    s.isRecordingToneOFF = true;
    s.recordButtonAction();
    ASSERT_EQ(audio.eAudioState(), kAudioRecording);
    std::string const path = audio.getFullFileName();
    auto& slider = *s.progressBar2;
    EXPECT_EQ(slider.modeDisp(), 1);
    EXPECT_EQ(slider.maxValue(), 10000) << "the last ten seconds";
    runFor(3.0);
    s.pauseRecordButtonAction();
    ASSERT_EQ(audio.eAudioState(), kAudioRecordingPaused);
    EXPECT_EQ(slider.leftValue(), 3000);
    EXPECT_EQ(slider.rightValue(), 3000);
    EXPECT_FALSE(s.playButton->isEnabled()) << "paused at the end: nothing to play";

    // 266 points wide: 40 ms a point over the ten seconds.
    slider.setFrame({ 3, 400, 266, 18 });
    slider.layoutIfNeeded();
    ui::Point const from = slider.convertPoint(slider.rightThumb().center(), nullptr);
    ASSERT_TRUE(ui::drag(*s.view(), from, { from.x - 25, from.y }, 5));
    EXPECT_EQ(audio.eAudioState(), kAudioRecordingClosed);
    EXPECT_EQ(slider.leftValue(), 2000) << "both markers together";
    EXPECT_EQ(slider.rightValue(), 2000);
    EXPECT_EQ(s.startAppendTime, 2000);
    EXPECT_TRUE(s.playButton->isEnabled());

    // Record continues the closed recording over its last second.
    s.recordButtonAction();
    ASSERT_EQ(audio.eAudioState(), kAudioRecording);
    runFor(0.5);
    s.stopButtonAction();
    // Half a second written over the record from the marker; its last half second stays.
    EXPECT_EQ(runsOf(path), (std::vector<FrameRun> { { 0, 0, 2 * kRate }, { 2 * kRate, 0, kRate / 2 },
                                                     { 5 * kRate / 2, 5 * kRate / 2, kRate / 2 } }));
}

TEST_F(EditRecording, ARecordNamedInCapitalsIsMergedAsWav)
{
    std::string const path = record("Talk.WAV", 2.0);
    auto& s = editing(500, 500);
    s.insertButton();
    ASSERT_EQ(Screen::getAudioController().eAudioState(), kAudioRecording);
    runFor(0.5);
    s.stopButtonAction();
    fnd::waitUntilIdle();
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(runsOf(path), (std::vector<FrameRun> { { 0, 0, kRate / 2 }, { kRate / 2, 0, 2 * kRate } }));
    EXPECT_EQ(runsOf(docs() + "/Talk_initial.wav"), (std::vector<FrameRun> { { 0, 0, 2 * kRate } }));
}

// Record while the previous take is still being merged: refused, and the marked range and paths stay as they were.
TEST_F(EditRecording, ANewTakeWhileAMergeRunsChangesNothing)
{
    record("Memo.wav", 2.0);
    auto& s = editing(500, 500);
    s.isMergingInsert = true;
    s.startAppendTime = 500;
    s.stopAppendTime = 500;
    s.setStrRecordingPathName("");
    s.insertButton();
    runFor(0.5);
    EXPECT_EQ(Screen::getAudioController().eAudioState(), kAudioStopped);
    EXPECT_EQ(s.startAppendTime, 500);
    EXPECT_EQ(s.stopAppendTime, 500);
    EXPECT_EQ(s.strRecordingPathName(), "");
    EXPECT_FALSE(fnd::FileManager::exists(docs() + "/insert.wav"));
    s.isMergingInsert = false;
}

// A merge that cannot finish leaves the record and its bookmark file as they were and keeps the take as a record of
// its own; no temporary stays behind and the row shows the record again.
TEST_F(EditRecording, AFailedMergeKeepsTheRecordAndTheTake)
{
    std::string const path = record("Memo.wav", 2.0);
    std::string const bookmarks = Screen::getAudioController().bookmarkPath();
    fnd::FileManager::createDirectory(bookmarks);
    Bookmarks old;
    old.insert(500, L"old mark");
    ASSERT_TRUE(old.save(bookmarks + "Memo.wav.bm"));
    std::string const recordBytes = testing_support::readAll(path);
    std::string const bookmarkBytes = testing_support::readAll(bookmarks + "Memo.wav.bm");
    auto& s = editing(1000, 1000);
    struct Case {
        char const* what;
        bool takeOfAnotherFormat;    // the editor refuses the take
        bool keptBookmarkTaken;      // the old bookmark file cannot move to the kept copy's name
        char const* keptTake;
    };
    for (Case c : { Case { "editor failure", true, false, "Memo_insert.wav" },
                    Case { "bookmark file move", false, true, "Memo_insert1.wav" } }) {
        SCOPED_TRACE(c.what);
        if (c.keptBookmarkTaken) {
            ASSERT_TRUE(fnd::FileManager::writeAtomically(bookmarks + "Memo_initial.wav.bm", "stale").ok);
        }
        auto item = s.findTrackByPath(path);
        ASSERT_NE(item, nullptr);
        s.trInfInsert = item;
        item->setIsInsertState(true);
        std::string const take = item->getInsertFullPath();
        {
            AQRecorder r;
            ASSERT_EQ(r.StartRecord(kRecFormatWAV, take, c.takeOfAnotherFormat ? 2 * kRate : kRate, 1, 0, 16), 0);
            runFor(0.5);
            r.StopRecord();
        }
        std::string const takeBytes = testing_support::readAll(take);
        s.insertInFile(path, 1.0f);
        item->setIsInsertState(false);
        fnd::waitUntilIdle();
        fnd::RunLoop::main().runUntilIdle();
        EXPECT_FALSE(s.isMergingInsert);
        EXPECT_EQ(testing_support::readAll(path), recordBytes);
        EXPECT_EQ(testing_support::readAll(bookmarks + "Memo.wav.bm"), bookmarkBytes);
        EXPECT_FALSE(fnd::FileManager::exists(docs() + "/Memo_initial.wav"));
        EXPECT_FALSE(fnd::FileManager::exists(take));
        EXPECT_EQ(testing_support::readAll(docs() + "/" + c.keptTake), takeBytes) << "the take is a record of its own";
        EXPECT_NE(s.findTrackByPath(docs() + "/" + c.keptTake), nullptr);
        for (auto const& name : fnd::FileManager::contentsOfDirectory(docs()).value_or(std::vector<std::string> {}))
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        EXPECT_FLOAT_EQ(item->duration(), 2000);
        EXPECT_FALSE(item->RecFlag());
    }
}

// While a merge runs no edit recording starts, and the insert item is off.
TEST_F(EditRecording, NoEditRecordingStartsWhileAMergeRuns)
{
    record("Memo.wav", 2.0);
    auto& s = editing(500, 1500);
    s.isMergingInsert = true;
    s.recordButtonAction();
    runFor(0.5);
    EXPECT_EQ(Screen::getAudioController().eAudioState(), kAudioStopped) << "no overwrite of the range";
    s.progressBar2->setLeftAndRight(500, 500);
    s.refreshTimesForAppendState();
    EXPECT_FALSE(s.navigationItem().leftBarButtonItems()[3]->isEnabled());
    s.isMergingInsert = false;
    s.refreshTimesForAppendState();
    EXPECT_TRUE(s.navigationItem().leftBarButtonItems()[3]->isEnabled());
}
