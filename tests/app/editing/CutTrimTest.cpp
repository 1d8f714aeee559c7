/*
 * Runs trims and cuts on small WAV and MP3 files whose frames carry their own index, so reading a
 * result back shows exactly which frames were kept. Edits start through the screen's own methods
 * and finish later on the main queue, so each test acts, calls settle and only then looks at the
 * list, the folder and the slider. Some tests slip a change in between start and completion, such
 * as a file under the result's name or another audio state. The audio controller is shared between
 * tests and is put back to stopped after each one.
 */
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MainScreenFixture.h"
#include "PendingOperations.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "audio/editor/EditorFixtures.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Path.h"
#include "foundation/RunLoop.h"
#include "support/TempDir.h"
#include "ui/Alert.h"

using namespace editor_fixtures;
using testing_support::readAll;

namespace {

using Screen = VORNMP3MurmurcaseViewControlleriPhone;

class CutTrim : public MainScreenTest {
protected:
    // The audio controller comes from a static call and outlives the screen, so a state left over
    // from one test would change how the next one's edits complete.
    void TearDown() override
    {
        ui::Alert::dismissAllForTesting();
        auto& audio = Screen::getAudioController();
        audio.setEAudioState(kAudioStopped);
        audio.setEPreviousAudioState(kAudioStopped);
    }

    // Finds the row by full name, extension included, and gives -1 when no row has it. Rows are
    // searched afresh on every call because each finished edit adds one.
    std::int64_t rowOf(std::string const& name)
    {
        for (std::size_t i = 0; i < m_screen->i_files.size(); ++i)
            if (m_screen->i_files[i]->name() == name)
                return std::int64_t(i);
        return -1;
    }

    // Sets the selection directly, without the screen's own selection steps. A failed ASSERT ends
    // only this helper and leaves -1 selected.
    void select(std::string const& name)
    {
        m_screen->selected = rowOf(name);
        ASSERT_GE(m_screen->selected, 0) << name;
    }

    std::set<std::string> folder() const
    {
        std::set<std::string> names;
        for (auto const& e : std::filesystem::directory_iterator(docs()))
            names.insert(e.path().filename().string());
        return names;
    }

    // An absent item counts as disabled, so a false result does not prove that the item is there.
    bool itemEnabled(std::size_t i)
    {
        auto const& items = m_screen->navigationItem().leftBarButtonItems();
        return i < items.size() && items[i]->isEnabled();
    }
};

// One kind of audio file, with what is needed to work out the expected frames: how many it holds,
// which one a time falls on and how to read the indices back.
struct Source {
    std::string name;
    std::string bytes;
    // The indices a whole file holds, and the index at a time.
    std::int64_t count;
    std::int64_t (*at)(double seconds);
    std::vector<std::int64_t> (*read)(std::string const& bytes);
};

// Rounds down to a whole sample frame at 8000 a second: 1.5 s is frame 12000.
std::int64_t wavFrameAt(double s) { return std::int64_t(s * 8000); }
// 128 kbit/s: 16000 bytes a second over unpadded 417-byte frames.
std::int64_t mp3FrameAt(double s) { return std::int64_t(s * 16000) / 417; }
// These give the readers one signature, so that Source can hold them as plain function pointers;
// the numbers are channels and bits per sample.
std::vector<std::int64_t> readMono(std::string const& b) { return wavFrameIndices(b, 1, 16); }
std::vector<std::int64_t> readStereo(std::string const& b) { return wavFrameIndices(b, 2, 16); }
std::vector<std::int64_t> readMp3(std::string const& b) { return mp3FrameNumbers(b); }

}

TEST_F(CutTrim, TheResultHoldsExactlyTheRangeOrAllButItAndTheSourceStays)
{
    Mp3Layout const layout;
    // Each WAV has 16000 frames at 8000 a second, 2 s in all. The MP3 has 100 frames of 417 bytes
    // at 16000 bytes a second, about 2.61 s.
    std::vector<Source> const sources {
        { "mono.wav", wavBytes(1, 8000, 16, 16000), 16000, wavFrameAt, readMono },
        { "stereo.wav", wavBytes(2, 8000, 16, 16000), 16000, wavFrameAt, readStereo },
        { "frames.mp3", mp3Stream(layout, 0, 100, nullptr), 100, mp3FrameAt, readMp3 },
    };
    // Written before the screen is made, so that its list starts out with the three sources.
    for (auto const& source : sources)
        writeFile(source.name, source.bytes);
    auto& s = make();
    int number = 0;
    for (auto const& source : sources) {
        double const end = source.name == "frames.mp3" ? 100 * 417 / 16000.0 : 2.0;
        struct Range { double start, stop; };
        // One range at the start, one reaching the end and one in the middle. For a cut, the first
        // two leave one side empty, and only the third has to join two parts.
        for (Range range : { Range { 0, 0.5 }, Range { 1.5, end }, Range { 0.5, 1.5 } }) {
            for (bool cut : { false, true }) {
                SCOPED_TRACE(source.name + (cut ? " cut " : " trim ") + std::to_string(range.start) + "-"
                             + std::to_string(range.stop));
                select(source.name);
                if (cut)
                    s.deletePartAndSnipEnds(float(range.start), float(range.stop));
                else
                    s.snipPart_forStopTime(float(range.start), float(range.stop));
                settle();
                // Outside audio-edit mode the result is selected.
                ASSERT_TRUE(s.i_files.isValidRow(s.selected));
                auto const& result = s.i_files[std::size_t(s.selected)];
                std::string const base = source.name.substr(0, source.name.find('.'));
                std::string const word = cut ? "_cutfile" : "_trimmed";
                // Only the start of the name is compared, because a number follows it that differs
                // between the edits of one source.
                EXPECT_EQ(result->name().substr(0, base.size() + word.size()), base + word);
                EXPECT_EQ(result->ext(), source.name.substr(source.name.find('.') + 1));

                // Traced for 0.5 to 1.5 s of the MP3: 8000 / 417 gives frame 19 and 24000 / 417
                // gives frame 57, so a trim keeps 19 to 56, 38 frames, and a cut keeps the other
                // 62.
                std::int64_t const a = source.at(range.start);
                // Holds the stop index to the number of frames in the file, so a range up to the
                // end expects nothing past the last one.
                std::int64_t const b = std::min(source.at(range.stop), source.count);
                std::vector<std::int64_t> want;
                // The cut and the trim of one range complement each other: the stop index itself
                // belongs to the part after the range, so no frame is lost or doubled at a joint.
                if (cut) {
                    appendRange(want, 0, a);
                    appendRange(want, b, source.count);
                } else {
                    appendRange(want, a, b);
                }
                EXPECT_EQ(source.read(readAll(result->getFileName())), want);
                // Milliseconds per frame: 417 / 16 is about 26.06 for MP3 and 0.125 for WAV. A
                // trim of 8000 WAV frames gives 1000 ms. The count of 100 is what marks the MP3
                // source here.
                EXPECT_NEAR(result->duration(), double(want.size()) * (source.count == 100 ? 417 / 16.0 : 0.125),
                            1.0);
                EXPECT_EQ(readAll(docs() + "/" + source.name), source.bytes);
                ++number;
            }
        }
    }
    // 3 sources with 3 ranges and 2 kinds of edit make 18 results, so 21 rows in all; an edit that
    // replaced an earlier result would leave fewer.
    EXPECT_EQ(s.i_files.size(), sources.size() + std::size_t(number));
    for (auto const& name : folder())
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(CutTrim, AFailureLeavesNoFileImportsNothingAndRefreshesTheEditTimes)
{
    writeFile("a.wav", wavBytes(1, 8000, 16, 16000));
    writeFile("b.mp3", std::string(5000, 'x'));   // no frame sync anywhere
    auto& s = make();
    struct Case {
        char const* name;
        char const* source;
        float start, stop;
        bool resultTakenMeanwhile;   // a file appears under the result's name before the completion
    };
    // Three ways to fail: a range that runs backwards, bytes that hold no audio, and a name that
    // was free at the start but is taken by the time the result should go there.
    for (Case c : { Case { "start after stop", "a.wav", 1.5f, 0.5f, false },
                    Case { "unreadable audio", "b.mp3", 0.5f, 1.0f, false },
                    Case { "result name taken meanwhile", "a.wav", 0.5f, 1.5f, true } }) {
        SCOPED_TRACE(c.name);
        select(c.source);
        // appendButton toggles the mode, so it is pressed only in the first round; a second press
        // would switch the mode off.
        if (!s.isAppendActive)
            s.appendButton();
        // Markers 1000 ms apart give the trim item something to work on. With both at the end it
        // would be off anyway and the last check could not hold.
        s.progressBar2->setLeftAndRight(500, 1500);
        s.refreshTimesForAppendState();
        auto const before = folder();
        std::size_t const rows = s.i_files.size();
        // Has to match the name the edit will choose, the base name followed by _trimmed1. It is
        // used only in the third case.
        std::string const taken = docs() + "/" + std::string(c.source).substr(0, 1) + "_trimmed1.wav";
        // Posted before the edit starts, so it runs after the naming and before the completion.
        if (c.resultTakenMeanwhile)
            fnd::DispatchQueue::main().async(
                [this, taken] { writeFile(fnd::path::lastPathComponent(taken), "someone else's"); });
        s.snipPart_forStopTime(c.start, c.stop);
        // Must be checked before settle, because the completion switches the item on again.
        EXPECT_FALSE(itemEnabled(0)) << "the edit items are off while the edit runs";
        settle();
        EXPECT_EQ(s.i_files.size(), rows) << testing::PrintToString(names());
        auto after = folder();
        if (c.resultTakenMeanwhile) {
            // The other file has to keep its content; the result may neither overwrite it nor be
            // added to the list under its name.
            EXPECT_EQ(readAll(taken), "someone else's");
            after.erase(fnd::path::lastPathComponent(taken));
            (void)fnd::FileManager::remove(taken);
        }
        // The planted file was taken out of the set above, so any other difference is something
        // the failed edit left behind.
        EXPECT_EQ(after, before);
        EXPECT_TRUE(itemEnabled(0)) << "the trim item is back for the range";
    }
}

TEST_F(CutTrim, NamesComeFromTheRecordAndTheRunningEditsAndLeaveTheRecordingPath)
{
    // The upper-case extension tests that the kind of audio is recognised regardless of case,
    // while the results are named with a lower-case .wav.
    writeFile("Talk.WAV", wavBytes(1, 8000, 16, 8000));
    auto& s = make();
    select("Talk.WAV");
    s.setStrRecordingPathName(docs() + "/Paused.mp3");
    // Two trims started before either completes get two names.
    s.snipPart_forStopTime(0.25f, 0.5f);
    // Starts while the first trim is still pending, so the folder alone cannot be relied on to
    // show that _trimmed1 is spoken for.
    s.snipPart_forStopTime(0.5f, 0.75f);
    settle();
    EXPECT_EQ(s.strRecordingPathName(), docs() + "/Paused.mp3");
    ASSERT_TRUE(fnd::FileManager::exists(docs() + "/Talk_trimmed1.wav"));
    ASSERT_TRUE(fnd::FileManager::exists(docs() + "/Talk_trimmed2.wav"));
    std::vector<std::int64_t> first, second;
    // 0.25 s to 0.5 s is frames 2000 to 4000, and the second range goes on from there to 6000.
    // Different ranges show that each result went to its own name.
    appendRange(first, 2000, 4000);
    appendRange(second, 4000, 6000);
    // "Talk.WAV" is edited as WAV: whole sample frames, not MP3 frames.
    EXPECT_EQ(wavFrameIndices(readAll(docs() + "/Talk_trimmed1.wav"), 1, 16), first);
    EXPECT_EQ(wavFrameIndices(readAll(docs() + "/Talk_trimmed2.wav"), 1, 16), second);
    // Each edit has to give up its name on completion.
    EXPECT_TRUE(s.editNamesInFlight.empty());
}

TEST_F(CutTrim, TheCompletionSelectsAndRespansByModeAndAudioState)
{
    writeFile("a.wav", wavBytes(1, 8000, 16, 16000));
    auto& s = make();
    // Makes the automatic save follow a selected result, so that pending can count it.
    s.isAutoDropBox = true;
    auto& audio = Screen::getAudioController();
    for (bool mode : { false, true }) {
        for (std::int32_t state = 0; state <= 5; ++state) {
            SCOPED_TRACE(std::string(mode ? "mode on" : "mode off") + ", state " + std::to_string(state));
            // The round before may have left its result selected, so the source is picked again.
            select("a.wav");
            if (mode != s.isAppendActive)
                s.appendButton();
            if (mode) {
                s.progressBar2->setLeftAndRight(500, 1500);
                s.refreshTimesForAppendState();
            }
            std::int64_t const sourceRow = s.selected;
            pending::clear();
            s.snipPart_forStopTime(0.5f, 1.5f);
            // Set after the start and before settle, so the edit begins with the audio stopped and
            // only its completion sees this state.
            audio.setEAudioState(state);
            settle();
            audio.setEAudioState(kAudioStopped);
            // Outside the mode the result is selected in every state tried. In the mode only
            // states 0 and 5 allow it; with state 2, for example, the source stays selected and
            // nothing is saved.
            bool const expectSelect = !mode || state == 0 || state == 5;
            ASSERT_TRUE(s.i_files.isValidRow(s.selected));
            auto const& shown = s.i_files[std::size_t(s.selected)];
            EXPECT_EQ(shown->name() != "a.wav", expectSelect) << shown->name();
            EXPECT_EQ(pending::count("autoSaveToDropBox"), expectSelect ? 1 : 0);
            if (mode) {
                auto& slider = *s.progressBar2;
                if (expectSelect) {
                    // Both markers go to the end of the result, about 1000 ms here, the same place
                    // they take when the mode is switched on.
                    EXPECT_EQ(slider.maxValue(), shown->duration());
                    EXPECT_EQ(slider.leftValue(), shown->duration());
                    EXPECT_EQ(slider.rightValue(), shown->duration());
                } else {
                    // The record in use must not change under the person, so selection and markers
                    // stay where they were.
                    EXPECT_EQ(s.selected, sourceRow);
                    EXPECT_EQ(slider.leftValue(), 500);
                    EXPECT_EQ(slider.rightValue(), 1500);
                }
            }
        }
    }
}

TEST_F(CutTrim, TheCutItemAsksAndOnlyYesWritesTheResult)
{
    writeFile("a.wav", wavBytes(1, 8000, 16, 16000));
    auto& s = make();
    select("a.wav");
    s.appendButton();
    s.progressBar2->setLeftAndRight(500, 1500);
    s.refreshTimesForAppendState();
    auto const before = folder();
    // Cancel comes first, so that the one new file counted afterwards can only come from YES.
    for (char const* answer : { "Cancel", "YES" }) {
        SCOPED_TRACE(answer);
        s.toolsButton();
        ui::Alert* alert = ui::Alert::topmost();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertTitle(), "Cut");
        EXPECT_EQ(alert->alertMessage(), "Cut file will be created as a separate file");
        EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string> { "Cancel", "YES" }));
        ASSERT_TRUE(alert->pressButton(std::string(answer)));
        settle();
    }
    auto after = folder();
    ASSERT_EQ(after.size(), before.size() + 1);
    // Number 1, so the cancelled question has not used up a name.
    ASSERT_TRUE(after.count("a_cutfile1.wav"));
    std::vector<std::int64_t> want;
    // 0.5 s and 1.5 s are frames 4000 and 12000; leaving out what lies between keeps 8000 of the
    // 16000 frames.
    appendRange(want, 0, 4000);
    appendRange(want, 12000, 16000);
    EXPECT_EQ(wavFrameIndices(readAll(docs() + "/a_cutfile1.wav"), 1, 16), want);

    // Only the question is checked; it stays unanswered and is dismissed in TearDown.
    s.trimButton();
    ui::Alert* trim = ui::Alert::topmost();
    ASSERT_NE(trim, nullptr);
    EXPECT_EQ(trim->alertTitle(), "Trim");
    EXPECT_EQ(trim->alertMessage(), "Trimmed file will be created separately");
}
