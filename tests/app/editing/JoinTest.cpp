/*
 * Checks joining two records end to end: which records the picker offers for a checked one, what a
 * finished join writes, and what a refused join leaves alone. Input files are written into docs()
 * before make(), so that the screen lists them. A join is started either through the picker's row
 * and its confirmation alert, or directly with fileToAdd, and its results are read only after
 * settle(). Sample values carry a running frame index, so the output shows which source frames
 * landed where.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MainScreenFixture.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/editing/JoinPicker.h"
#include "VORNMurmurcase/editing/SelectRecordsListController.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "audio/editor/EditorFixtures.h"
#include "foundation/FileManager.h"
#include "support/TempDir.h"
#include "ui/Alert.h"

using namespace editor_fixtures;
using testing_support::readAll;

namespace {

using Screen = VORNMP3MurmurcaseViewControlleriPhone;

class Join : public MainScreenTest {
protected:
    // Alerts are reached through static calls such as topmost(), so one left open here could be
    // taken for the alert of a later test.
    void TearDown() override { ui::Alert::dismissAllForTesting(); }

    // Keeps the order of the items, so comparisons against it check the order of the offered
    // records as well as their names.
    std::vector<std::string> namesOf(std::vector<std::shared_ptr<TTrackrInfo>> const& items)
    {
        std::vector<std::string> out;
        for (auto const& i : items)
            out.push_back(i->name());
        return out;
    }

    bool anyTemporary()
    {
        // Looks at the top level of docs() only, and matches ".tmp" anywhere in the name, not just
        // as the extension.
        for (auto const& e : std::filesystem::directory_iterator(docs()))
            if (e.path().filename().string().find(".tmp") != std::string::npos)
                return true;
        return false;
    }
};

}

TEST_F(Join, ThePickerOffersOnlyRecordsOfExactlyTheSameFormat)
{
    Mp3Layout const mp3;
    Mp3Layout lower;
    lower.b2 = 0x80;   // 112 kbit/s
    // At 44.1 kHz an MPEG-1 Layer III frame of 112 kbit/s takes 144 * 112000 / 44100 = 365 whole
    // bytes without padding, so the length has to change together with the header byte.
    lower.length = 365;
    writeFile("A.mp3", mp3Stream(mp3, 0, 40, nullptr));
    writeFile("B.mp3", mp3Stream(mp3, 100, 20, nullptr));
    // Built from the same layout as A.mp3 but expected to be missing from its candidates: the
    // spelling of the extension is the only difference in format.
    writeFile("C.MP3", mp3Stream(mp3, 200, 20, nullptr));
    writeFile("D.mp3", mp3Stream(lower, 300, 20, nullptr));
    writeFile("E.mp3", mp3Stream(mp3, 400, 20, nullptr));
    // Against w16.wav, w16b.wav differs only in length and is offered, while w32.wav differs in
    // sample size and w16s.wav in channel count, and each is left out.
    writeFile("w16.wav", wavBytes(1, 8000, 16, 800));
    writeFile("w16b.wav", wavBytes(1, 8000, 16, 400));
    writeFile("w32.wav", wavBytes(1, 8000, 32, 800));
    writeFile("w16s.wav", wavBytes(2, 8000, 16, 800));
    // Plain filler instead of an MP3 stream. The two fillers are offered to each other but not to
    // A.mp3, although the extension is the same.
    writeFile("x.mp3", std::string(3000, 'x'));
    writeFile("y.mp3", std::string(2000, 'y'));
    auto& s = make();
    std::vector<std::shared_ptr<TTrackrInfo>> const shown(s.i_files.begin(), s.i_files.end());
    struct Case { std::string checked; std::vector<std::string> offered; };
    for (auto const& c : std::vector<Case> { { "A.mp3", { "B.mp3", "E.mp3" } },
                                             { "w16.wav", { "w16b.wav" } },
                                             { "w32.wav", {} },
                                             { "x.mp3", { "y.mp3" } } }) {
        SCOPED_TRACE(c.checked);
        EXPECT_EQ(namesOf(edit::joinCandidates(shown, docs() + "/" + c.checked)), c.offered);
    }
}

TEST_F(Join, AJoinWritesTheFirstThenTheSecondWithItsSeamBookmarked)
{
    writeFile("A.wav", wavBytes(1, 8000, 16, 8000, 0));       // 1 s
    writeFile("B.wav", wavBytes(1, 8000, 16, 4000, 50000));   // 0.5 s
    auto& s = make();
    std::string const a = docs() + "/A.wav", b = docs() + "/B.wav";
    auto const aBytes = readAll(a), bBytes = readAll(b);

    // Through the picker, as the toolbar opens it.
    SelectRecordsListController picker(a, std::vector<std::shared_ptr<TTrackrInfo>>(s.i_files.begin(), s.i_files.end()));
    picker.setPView(&s);
    picker.view();
    ASSERT_EQ(namesOf(picker.filesArray), std::vector<std::string> { "B.wav" });
    picker.didSelectRow(*picker.tableView(), ui::IndexPath::make(0));
    ui::Alert* ask = ui::Alert::topmost();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->alertTitle(), "conjonction");
    EXPECT_EQ(ask->alertMessage(), "A+B\n\n Tracks will be joined");
    ASSERT_TRUE(ask->pressButton(std::string("Ok")));
    settle();

    // The seam is exact: indices 0 to 7999 from A are followed at once by 50000 to 53999 from B.
    // A's 8000 frames at 8000 Hz last 1000 ms, which is the bookmark position expected below.
    std::vector<std::int64_t> want;
    appendRange(want, 0, 8000);
    appendRange(want, 50000, 54000);
    EXPECT_EQ(wavFrameIndices(readAll(docs() + "/A+B.wav"), 1, 16), want);
    Bookmarks const marks(Screen::getAudioController().bookmarkPath() + "A+B.wav.bm");
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks.get_bookmark(0).name, L"conjonction");
    EXPECT_EQ(marks.get_bookmark(0).position, 1000);
    EXPECT_EQ(readAll(a), aBytes);
    EXPECT_EQ(readAll(b), bBytes);
    EXPECT_FALSE(s.isInserting);
    EXPECT_NE(s.findTrackByPath(docs() + "/A+B.wav"), nullptr);

    // The record to append comes first and the one it follows comes second, so (b, a) gives A then
    // B again. A+B.wav already exists, so this result is numbered A+B1.wav.
    s.fileToAdd(b, a);
    settle();
    EXPECT_EQ(wavFrameIndices(readAll(docs() + "/A+B1.wav"), 1, 16), want);
    EXPECT_FALSE(anyTemporary());
}

TEST_F(Join, AJoinThatCannotRunChangesNothing)
{
    writeFile("A.wav", wavBytes(1, 8000, 16, 8000));
    writeFile("B.wav", wavBytes(1, 16000, 16, 8000));   // another rate: the editor refuses it
    auto& s = make();
    auto const before = readAll(docs() + "/A.wav");
    struct Case { char const* what; bool dropFirstFromList; };
    for (Case c : { Case { "editor failure", false }, Case { "first record gone from the list", true } }) {
        SCOPED_TRACE(c.what);
        if (c.dropFirstFromList)
            s.i_files.erase(std::size_t(s.getIndTrackByPath(docs() + "/A.wav")));
        // Counted after the erase above. Taken earlier, the count would be one too high in the
        // second case, and the comparison would fail although the join changed nothing.
        std::size_t const rows = s.i_files.size();
        s.fileToAdd(docs() + "/B.wav", docs() + "/A.wav");
        settle();
        EXPECT_FALSE(fnd::FileManager::exists(docs() + "/A+B.wav"));
        EXPECT_FALSE(fnd::FileManager::exists(Screen::getAudioController().bookmarkPath() + "A+B.wav.bm"));
        EXPECT_FALSE(anyTemporary());
        EXPECT_FALSE(s.isInserting);
        EXPECT_EQ(s.i_files.size(), rows);
        EXPECT_EQ(readAll(docs() + "/A.wav"), before);
    }
}
