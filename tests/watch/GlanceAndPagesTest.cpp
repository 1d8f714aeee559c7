// The glance (drawing, its poll and Handoff) and the settings and category pages.
#include <gtest/gtest.h>

#include "WatchFixture.h"
#include "foundation/Locale.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "ui/Touch.h"
#include "watch/CategoriesInterfaceController.h"
#include "watch/GlanceInterfaceController.h"
#include "watch/SettingsInterfaceController.h"
#include "watch/WatchSession.h"
#include "watch/shared/WatchProtocol.h"

namespace {

namespace wp = watchprotocol;
using fnd::Value;
using Screen = watchtest::WatchScreen;

// Builds a poll reply. `time` fills both the play time and the recorded time, so one parameter
// serves playing and recording states; `selected` counts from 0.
Value state(int audioState, std::string name, int time, int duration, int count, int selected)
{
    wp::PhoneState s;
    s.audioState = wp::AudioState(audioState);
    s.trackName = std::move(name);
    s.playTime = time;
    s.recordedTime = time;
    s.duration = duration;
    s.countTracks = count;
    s.selected = selected;
    return *wp::makeStateReply(s);
}

// Feeds the glance one reply after another and compares its labels and image, then takes the phone
// away and brings it back to see the poll stop and start.
TEST_F(Screen, TheGlanceDrawsThePhoneAndItsAbsence)
{
    startPhone();
    show("glance");
    auto& g = *dynamic_cast<watch::GlanceInterfaceController*>(interface->root());
    EXPECT_EQ(interface->userActivityType(), MURMURCASE_PHONE_BUNDLE_IDENTIFIER_FOR_TESTS);
    EXPECT_EQ(interface->userActivityUserInfo(), wp::handoffUserInfo());
    ASSERT_TRUE(pump([&] { return fnd::isRunning(g.backgroundTimer); }));
    // One poll cycle: the reply is put in place, the clock moves by one interval so that the timer
    // fires, and the answer is handled before the labels are read. Joining the five values lets
    // one comparison cover them.
    auto draw = [&](Value reply) {
        setPhoneState(std::move(reply));
        advance(watch::GlanceInterfaceController::kPollInterval);
        receivedUpToNow();
        fnd::RunLoop::main().runUntilIdle();
        return g.tracklable->text() + "|" + g.timeClockLabel->text() + "|" + g.currTime->text() + "|" + g.pos->text()
            + "|" + g.inicatorImage->image().name();
    };
    // Playing: 3601 seconds read 01:00:01, 61 read 1:01, and index 2 of 5 reads 3/5.
    EXPECT_EQ(draw(state(1, "Lecture", 61, 3601, 5, 2)), "Lecture|01:00:01|1:01|3/5|ind_play_w.png");
    // A pause changes only the image, so this reply carries a different name and numbers that must
    // not show.
    EXPECT_EQ(draw(state(3, "Other", 1, 2, 9, 8)), "Lecture|01:00:01|1:01|3/5|ind_pause_w.png");
    // Recording has no length yet, so that label is empty and the current time shows the recorded
    // 75 seconds as 1:15.
    EXPECT_EQ(draw(state(4, "Record 3", 75, 0, 6, 5)), "Record 3||1:15|6/6|ind_record_w.png");
    EXPECT_EQ(draw(state(2, "Other", 1, 2, 9, 8)), "Record 3||1:15|6/6|ind_record_pause_w.png");
    // Stopped: the length is shown, but neither a current time nor an image.
    EXPECT_EQ(draw(state(0, "Take 1", 0, 59, 6, 0)), "Take 1|0:59||1/6|");
    // Silence (the phone's state 5) changes nothing and the poll goes on.
    setPhoneSilent(true);
    // One second beyond the time-out, so that an unanswered poll has really failed before the
    // labels are checked.
    advance(Screen::kReplyTimeout + 1);
    EXPECT_EQ(g.tracklable->text(), "Take 1");
    EXPECT_TRUE(fnd::isRunning(g.backgroundTimer));
    setPhoneSilent(false);

    // startUpdateTimer keeps a running timer.
    auto timer = g.backgroundTimer;
    g.startUpdateTimer();
    EXPECT_EQ(g.backgroundTimer, timer);

    // The phone goes: no poll, empty labels and the no-connection image; startUpdateTimer then does nothing.
    stopPhone();
    EXPECT_TRUE(pump([&] { return g.inicatorImage->image().name() == "noConnection.png"; }));
    EXPECT_FALSE(fnd::isRunning(g.backgroundTimer));
    EXPECT_EQ(g.tracklable->text() + g.timeClockLabel->text() + g.currTime->text() + g.pos->text(), "");
    g.startUpdateTimer();
    EXPECT_FALSE(fnd::isRunning(g.backgroundTimer));
    // It comes back: polling again.
    startPhone();
    EXPECT_TRUE(pump([&] { return fnd::isRunning(g.backgroundTimer); }));
    // Hiding stops the poll although the phone is still there.
    interface->setVisible(false);
    EXPECT_FALSE(fnd::isRunning(g.backgroundTimer));
}

// The tap swaps the glance for the main screen as the interface's root, and the Handoff makes that
// screen poll once by itself.
TEST_F(Screen, TappingTheGlanceOpensTheMainScreenWhichPollsASecondLater)
{
    startPhone();
    show("glance");
    ASSERT_TRUE(pump([&] { return fnd::isRunning(dynamic_cast<watch::GlanceInterfaceController*>(interface->root())->backgroundTimer); }));
    ASSERT_TRUE(ui::tap(*window->viewNamed("glance")));
    auto* main = dynamic_cast<watch::InterfaceController*>(interface->root());
    ASSERT_NE(main, nullptr);
    // The main screen's own timer aside, one poll comes 1.0 s after the Handoff.
    main->stopUpdateTimer();
    // Counts the polls the phone has received so far. The test compares counts because some may
    // have come before the Handoff's own.
    auto polls = [&] {
        auto words = receivedUpToNow();
        return std::count(words.begin(), words.end(), std::string(wp::word::updateWatchState));
    };
    auto before = polls();
    // The two steps check both sides of the mark: nothing at 0.99 s, one poll by 1.01 s.
    advance(0.99);
    EXPECT_EQ(polls(), before);
    advance(0.02);
    EXPECT_EQ(polls(), before + 1);
}

// Opens the page anew for each reply, then returns to it with a malformed reply, and at last
// chooses a row.
TEST_F(Screen, TheCategoryPageListsAllUncategorizedAndThePhonesCategories)
{
    startPhone();
    show("main");
    auto& s = screen();
    // The menu does nothing while the phone records, so the screen is told that it is stopped.
    s.audioState = 0;
    // Looks the page up on each call, since it may not be shown yet; "no page" makes that visible
    // in a failed comparison.
    auto rows = [&] {
        auto* page = dynamic_cast<watch::CategoriesInterfaceController*>(interface->shownController());
        return page ? page->categoriesNames : std::vector<std::string> { "no page" };
    };
    struct Case {
        Value reply;
        std::vector<std::string> names;
    };
    std::string const all = fnd::localized("All"), none = fnd::localized("Uncategorized");
    // The two fixed rows come first even when the phone has no categories. In the third reply the
    // number 7 is dropped, while the text with markup stays as it is.
    std::vector<Case> cases {
        { wp::makeCategoriesReply({}), { all, none } },
        { wp::makeCategoriesReply({ "A", "B" }), { all, none, "A", "B" } },
        { fnd::Dictionary { { "categoriesKey", fnd::Array { "Work", 7, "<b>x</b>" } } }, { all, none, "Work", "<b>x</b>" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.reply.toJson());
        setReply("categories", c.reply);
        s.settingsMenu();
        // Page 0 holds the settings, page 1 the categories.
        ASSERT_EQ(interface->pageCount(), 2u);
        interface->showPage(1);
        EXPECT_TRUE(pump([&] { return rows() == c.names; }));
        auto* table = dynamic_cast<wk::InterfaceTable*>(window->viewNamed("tableCategories"));
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->numberOfRows(), c.names.size());
        interface->dismiss();
    }
    // A reply without a list keeps the rows the page had.
    setReply("categories", wp::makeCategoriesReply({ "A" }));
    s.settingsMenu();
    interface->showPage(1);
    // Three rows are the two fixed ones and "A".
    ASSERT_TRUE(pump([&] { return rows().size() == 3; }));
    // A string where the list belongs.
    setReply("categories", fnd::Dictionary { { "categoriesKey", "A" } });
    interface->showPage(0);
    interface->showPage(1);
    receivedUpToNow();
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(rows(), (std::vector<std::string> { all, none, "A" }));

    // Choosing "All" sends the localised word and closes both pages; the main screen is back.
    auto* table = dynamic_cast<wk::InterfaceTable*>(window->viewNamed("tableCategories"));
    // The rows need their places before a tap can hit one.
    window->layoutTree();
    ASSERT_TRUE(ui::tapRow(*table, ui::IndexPath::make(0)));
    EXPECT_EQ(interface->pageCount(), 0u);
    EXPECT_TRUE(s.isActive());
    // The message arrives some time after the tap and among others, so the whole record is
    // searched for it.
    EXPECT_TRUE(phoneEvents.waitFor([&] {
        for (auto const& m : phoneEvents.messages)
            if (wp::commandOf(m) == wp::Command::SetNewCategory && wp::categoryNameOf(m) == all)
                return true;
        return false;
    }));
}

// Flips the three switches by tapping and follows each into the stored defaults, then into the
// main screen, and back into a newly opened page.
TEST_F(Screen, TheSettingsPageAndLocalOnlyAppliedWhenThePagesClose)
{
    startPhone();
    show("main");
    auto& s = screen();
    // Polling has to run first, or finding it stopped at the end would prove nothing.
    ASSERT_TRUE(pump([&] { return fnd::isRunning(s.backgroundTimer); }));
    s.audioState = 0;
    s.settingsMenu();
    auto* page = dynamic_cast<watch::SettingsInterfaceController*>(interface->shownController());
    ASSERT_NE(page, nullptr);
    // A fresh watch: record on the phone, work with it, send automatically.
    EXPECT_FALSE(page->switchOrderRecord->isOn());
    EXPECT_FALSE(page->localRecordingsSwitch->isOn());
    EXPECT_TRUE(page->autoSendSwitch->isOn());
    auto& defaults = fnd::UserDefaults::standard();
    ASSERT_TRUE(ui::tap(*window->viewNamed("autoSendSwitch")));
    // This key is stored the other way round: switching the sending off stores true.
    EXPECT_TRUE(defaults.boolForKey("noAutoSend"));
    ASSERT_TRUE(ui::tap(*window->viewNamed("switchOrderRecord")));
    EXPECT_TRUE(defaults.boolForKey("recByAppleWatch"));
    ASSERT_TRUE(ui::tap(*window->viewNamed("localRecordingsSwitch")));
    EXPECT_TRUE(defaults.boolForKey("localOnly"));
    // Closing the pages: the main screen works on the watch's recordings although the phone is there.
    interface->dismiss();
    // The link is still up, so the stopped timer and the cleared flag below come from the
    // "localOnly" setting and not from a lost phone.
    EXPECT_TRUE(watch::DefaultSession::shared().isReachable());
    EXPECT_FALSE(fnd::isRunning(s.backgroundTimer));
    EXPECT_FALSE(s.isRechable);
    // Shown again, the switches read the store.
    s.settingsMenu();
    // The page is fetched again, because the earlier pointer belongs to the pages that were
    // dismissed.
    page = dynamic_cast<watch::SettingsInterfaceController*>(interface->shownController());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->switchOrderRecord->isOn());
    EXPECT_TRUE(page->localRecordingsSwitch->isOn());
    EXPECT_FALSE(page->autoSendSwitch->isOn());
}

}
