// The watch's main screen against a phone played by a session of the test: drawing the phone's states, the
// buttons and menu by state and settings, the poll's timing and its recovery, Handoff, and late replies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "WatchFixture.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "watch/WatchDisplay.h"
#include "watch/WatchSession.h"
#include "watch/shared/WatchProtocol.h"

namespace {

namespace wp = watchprotocol;
using fnd::Dictionary;
using fnd::Value;
using watchtest::stoppedState;
using Screen = watchtest::WatchScreen;

// A reply for playback, running (1) or paused (3). The recorded time is left unset, as the screen
// takes its current time from playTime here.
Value playingState(int state, int playTime, int duration, int count, int selected)
{
    wp::PhoneState s;
    s.audioState = wp::AudioState(state);
    s.trackName = "Lecture";
    s.playTime = playTime;
    s.duration = duration;
    s.countTracks = count;
    s.selected = selected;
    return *wp::makeStateReply(s);
}

// A reply for a recording, running (4) or paused (2). It sets no duration, and the screen is
// expected to leave the length label empty.
Value recordingState(int state, int recorded, int count, int selected)
{
    wp::PhoneState s;
    s.audioState = wp::AudioState(state);
    s.trackName = "Record 7";
    s.recordedTime = recorded;
    s.countTracks = count;
    s.selected = selected;
    return *wp::makeStateReply(s);
}

// Pins the format of times: minutes and seconds up to and including 3600 seconds, with hours only
// above that.
TEST(WatchDisplay, TimeTexts)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        char const* text;
    };
    // 3600 is still 60:00 and 3601 the first value with hours. 75.9 is cut to 1:15, not rounded.
    // Negative, infinite, not-a-number and absurdly large values read 0:00 instead of reaching an
    // integer conversion that could not hold them.
    for (auto const& [seconds, text] : std::vector<Case> {
             { 0, "0:00" }, { 59, "0:59" }, { 75, "1:15" }, { 3600, "60:00" }, { 3601, "01:00:01" },
             { 7322, "02:02:02" }, { 75.9, "1:15" }, { -5, "0:00" }, { nan, "0:00" }, { inf, "0:00" },
             { 1e300, "0:00" } }) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(watch::timeText(seconds), text);
    }
}

// Checks which buttons a list position allows, for the phone's list and the watch's own, and the
// text of the position.
TEST(WatchDisplay, ListRules)
{
    struct Phone {
        int count, selected;
        bool up, down;
    };
    // Up needs an entry before the selected one and down an entry after it: of five, index 0
    // allows only down, 4 only up and 2 both. An empty list has index -1 and allows neither.
    for (auto const& c : std::vector<Phone> { { 0, -1, false, false }, { 1, 0, false, false }, { 5, 0, false, true },
                                              { 5, 4, true, false }, { 5, 2, true, true } }) {
        SCOPED_TRACE(std::to_string(c.count) + " at " + std::to_string(c.selected));
        auto b = watch::phoneListButtons(c.count, c.selected);
        EXPECT_EQ(b.up, c.up);
        EXPECT_EQ(b.down, c.down);
    }
    struct Local {
        int count, index;
        bool up, down, play;
    };
    // The local list has the same ends but decides about play as well: a single recording can be
    // played though there is nowhere to move.
    for (auto const& c : std::vector<Local> { { 0, -1, false, false, false }, { 1, 0, false, false, true },
                                              { 3, 0, false, true, true }, { 3, 1, true, true, true },
                                              { 3, 2, true, false, true } }) {
        SCOPED_TRACE(std::to_string(c.count) + " at " + std::to_string(c.index));
        auto b = watch::localListButtons(c.count, c.index);
        EXPECT_EQ(b.up, c.up);
        EXPECT_EQ(b.down, c.down);
        EXPECT_EQ(b.play, c.play);
    }
    // The index is shown from 1, so -1 of an empty list becomes 0/0 and index 4 of five becomes
    // 5/5.
    EXPECT_EQ(watch::positionText(-1, 0), "0/0");
    EXPECT_EQ(watch::positionText(4, 5), "5/5");
}

// Draws a series of replies on one screen and compares labels, images and enabled buttons after
// each. The screen is not reset in between, because what a paused state keeps comes from the state
// before it.
TEST_F(Screen, DrawsEachPhoneStateAndKeepsTheLabelsWhilePaused)
{
    startPhone();
    showMain();
    auto& s = screen();
    // Enabled flags and image names are read from the view's dump by the name of the view.
    auto enabled = [&](char const* name) { return dumpOf(name)["enabled"].boolValue(); };
    auto image = [&](char const* name) { return dumpOf(name)["image"].stringValue(); };

    // An empty list: nothing to play or move through, recording allowed.
    pollAndDraw(stoppedState(0, -1, "", 0, "Work"));
    EXPECT_EQ(s.tracklable->text(), "");
    EXPECT_EQ(s.timeClockLabel->text(), "0:00");
    EXPECT_EQ(s.pos->text(), "0/0");
    EXPECT_EQ(s.title(), "Work");
    EXPECT_TRUE(enabled("recordButton"));
    EXPECT_FALSE(enabled("playButt"));
    EXPECT_FALSE(enabled("upButton"));
    EXPECT_FALSE(enabled("downButton"));
    EXPECT_FALSE(enabled("stopButt"));
    EXPECT_EQ(image("inicatorImage"), "");

    // `length` is expected in timeClockLabel and `time` in currTime; the last five flags say which
    // buttons are enabled.
    struct Step {
        Value reply;
        std::string name, length, time, position, indicator, record, play;
        bool recordOn, playOn, stopOn, upOn, downOn;
    };
    // The order matters: each paused step follows the running state whose labels it must keep, and
    // its reply carries other values on purpose. Paused playback sends 80, 90 and 9 tracks, yet
    // 0:59, 60:00 and 3/5 must stay. The list buttons are off in paused playback and in both
    // recording states, and record is off during playback, running or paused.
    std::vector<Step> steps {
        { stoppedState(5, 0, "Take 1", 75), "Take 1", "1:15", "", "1/5", "", "record_w.png", "play_gr_w.png",
          true, true, false, false, true },
        { stoppedState(5, 4, "Take 5", 3601), "Take 5", "01:00:01", "", "5/5", "", "record_w.png", "play_gr_w.png",
          true, true, false, true, false },
        { playingState(1, 59, 3600, 5, 2), "Lecture", "60:00", "0:59", "3/5", "ind_play_w.png", "record_w.png",
          "play_pause_w.png", false, true, true, true, true },
        // Paused playback: only the images and the list buttons change.
        { playingState(3, 80, 90, 9, 8), "Lecture", "60:00", "0:59", "3/5", "ind_pause_w.png", "record_w.png",
          "play_gr_w.png", false, true, true, false, false },
        { recordingState(4, 7322, 6, 5), "Record 7", "", "02:02:02", "6/6", "ind_record_w.png",
          "record_pause_w.png", "play_gr_w.png", true, false, true, false, false },
        // Paused recording: the labels stay as the recording left them.
        { recordingState(2, 9999, 7, 6), "Record 7", "", "02:02:02", "6/6", "ind_record_pause_w.png",
          "record_w.png", "play_gr_w.png", true, false, true, false, false },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.reply.toJson());
        pollAndDraw(step.reply);
        // The state itself is taken over from each reply, also where the labels stay.
        EXPECT_EQ(s.audioState, step.reply["audioState"].intValue());
        EXPECT_EQ(s.tracklable->text(), step.name);
        EXPECT_EQ(s.timeClockLabel->text(), step.length);
        EXPECT_EQ(s.currTime->text(), step.time);
        EXPECT_EQ(s.pos->text(), step.position);
        EXPECT_EQ(image("inicatorImage"), step.indicator);
        EXPECT_EQ(image("recordButton"), step.record);
        EXPECT_EQ(image("playButt"), step.play);
        EXPECT_EQ(enabled("recordButton"), step.recordOn);
        EXPECT_EQ(enabled("playButt"), step.playOn);
        EXPECT_EQ(enabled("stopButt"), step.stopOn);
        EXPECT_EQ(enabled("upButton"), step.upOn);
        EXPECT_EQ(enabled("downButton"), step.downOn);
    }
}

// Sends replies that are malformed as a whole, which must leave the screen untouched, and then one
// with a valid state but bad fields, which must be drawn with defaults.
TEST_F(Screen, WhatThePhoneSendsNeverBreaksTheScreen)
{
    startPhone();
    showMain();
    auto& s = screen();
    // Gives the screen a known state and name, against which the ignored replies are measured.
    pollAndDraw(stoppedState(3, 1, "Take 2", 20));
    // Out-of-range states are ignored: the display and the last state stay.
    for (Value odd : { Value(Dictionary { { "audioState", 5 } }), Value(Dictionary { { "audioState", -1 } }),
                       Value(Dictionary { { "audioState", 1e12 } }), Value(fnd::Array { 1, 2 }),
                       Value("not a dictionary") }) {
        // The states in use run from 0 to 4, so 5 and -1 lie just outside; 1e12 would not fit a
        // 32-bit integer, and the last two replies have no keys at all.
        SCOPED_TRACE(odd.toJson());
        pollAndDraw(odd);
        EXPECT_EQ(s.audioState, 0);
        EXPECT_EQ(s.tracklable->text(), "Take 2");
    }
    // Mistyped or missing keys read as 0 or empty; wild times read 0:00.
    pollAndDraw(Dictionary { { "audioState", 1 }, { "trackName", 12 }, { "countTracks", "many" },
                             { "playTime", std::nan("") }, { "duration", 1e300 } });
    EXPECT_EQ(s.audioState, 1);
    // The name was sent as a number, so the label is emptied rather than keeping "Take 2".
    EXPECT_EQ(s.tracklable->text(), "");
    EXPECT_EQ(s.currTime->text(), "0:00");
    EXPECT_EQ(s.timeClockLabel->text(), "0:00");
    // The missing selection reads as 0 and is shown as 1, while the count "many" reads as 0, hence
    // 1/0.
    EXPECT_EQ(s.pos->text(), "1/0");
}

// Each button, by reachability, "localOnly", "recByAppleWatch" and the last state: the word sent, or the local
// operation run.
TEST_F(Screen, ButtonsSendByStateAndSettings)
{
    startPhone();
    showMain();
    struct Case {
        char const* button;
        int state;
        bool localOnly, recByWatch;
        char const* sent;       // "" for nothing
        int recordOnWatch;
    };
    // Record is refused during playback and play during recording, running or paused. The up
    // button sends "Next" and the down button "Prev". Either setting moves recording to the watch;
    // with "localOnly" stop and up send nothing either, even though the phone can be reached.
    std::vector<Case> cases {
        { "recordButton", 0, false, false, "Record", 0 },
        { "recordButton", 2, false, false, "Record", 0 },
        { "recordButton", 4, false, false, "RecordPause", 0 },
        { "recordButton", 1, false, false, "", 0 },
        { "recordButton", 3, false, false, "", 0 },
        { "recordButton", 0, false, true, "", 1 },
        { "recordButton", 0, true, false, "", 1 },
        { "playButt", 0, false, false, "Play", 0 },
        { "playButt", 3, false, false, "Play", 0 },
        { "playButt", 1, false, false, "PlayPause", 0 },
        { "playButt", 4, false, false, "", 0 },
        { "playButt", 2, false, false, "", 0 },
        { "stopButt", 0, false, false, "Stop", 0 },
        { "stopButt", 4, false, false, "Stop", 0 },
        { "upButton", 1, false, false, "Next", 0 },
        { "downButton", 0, false, false, "Prev", 0 },
        { "stopButt", 4, true, false, "", 0 },
        { "upButton", 0, true, false, "", 0 },
    };
    auto& s = screen();
    auto& defaults = fnd::UserDefaults::standard();
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " in state " + std::to_string(c.state) + (c.localOnly ? " localOnly" : "")
                     + (c.recByWatch ? " recByAppleWatch" : ""));
        defaults.setBool("localOnly", c.localOnly);
        defaults.setBool("recByAppleWatch", c.recByWatch);
        // Set directly instead of through a poll, since the buttons choose by this last known
        // state.
        s.audioState = c.state;
        // The record of words grows over the whole test, so its size now marks where this press
        // begins.
        std::size_t before = receivedUpToNow().size();
        auto* button = dynamic_cast<ui::Button*>(window->viewNamed(c.button));
        ASSERT_NE(button, nullptr);
        // The button as a person presses it, whatever the last drawing enabled.
        button->setEnabled(true);
        button->sendActionsForControlEvents(ui::TouchUpInside);
        auto words = receivedUpToNow();
        std::vector<std::string> sent(words.begin() + std::ptrdiff_t(before), words.end());
        // Next and Prev poll at once when answered; only the first word is the button's.
        if (std::string(c.sent).empty())
            EXPECT_TRUE(sent.empty()) << sent.front();
        else {
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.front(), c.sent);
        }
        // Checked in each case, so a press that sends a word must not start a recording as well.
        // The recorder is cancelled so that it does not last into the next case.
        EXPECT_EQ(recorder() != nullptr, c.recordOnWatch == 1);
        if (recorder())
            recorder()->cancel();
        // A timer left running could add a poll to the words of the next case.
        s.stopUpdateTimer();
    }
}

// No phone is started here, so the buttons have to work on the watch by themselves, without either
// setting being switched on.
TEST_F(Screen, ButtonsWorkLocallyWithThePhoneAway)
{
    showMain();
    auto& s = screen();
    EXPECT_FALSE(watch::DefaultSession::shared().isReachable());
    s.audioState = 0;
    s.recordButton->sendActionsForControlEvents(ui::TouchUpInside);
    ASSERT_NE(recorder(), nullptr);
    recorder()->cancel();
    // Cancelling must also give the recorder up, not only stop it.
    EXPECT_EQ(recorder(), nullptr);
    // Nothing to play: the local list is shown again, empty.
    s.playButt->setEnabled(true);
    // With an empty list the press starts no player; redrawing the list turns the button off
    // again, which is checked below.
    s.playButt->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_EQ(player(), nullptr);
    EXPECT_FALSE(s.playButt->isEnabled());
    EXPECT_TRUE(s.recordButton->isEnabled());
    EXPECT_EQ(s.pos->text(), "");
    EXPECT_FALSE(fnd::isRunning(s.backgroundTimer));
}

// Tries the menu items first while the phone records and then while it is stopped, where they
// send, record or open the pages.
TEST_F(Screen, MenuItemsActOnlyOnAStoppedPhone)
{
    startPhone();
    showMain();
    auto& s = screen();
    pollAndDraw(recordingState(4, 3, 1, 0));
    // Recording: neither item does anything.
    ASSERT_TRUE(interface->openMenu());
    auto* settings = dynamic_cast<ui::Button*>(window->viewNamed("settingsMenu"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->currentTitle(), "Settings");
    settings->sendActionsForControlEvents(ui::TouchUpInside);
    // Choosing an item closes the menu even when the item does nothing.
    EXPECT_FALSE(interface->isMenuOpen());
    // Called directly, as the menu is closed by now; the state has to be checked in the handlers
    // themselves.
    s.recordMenu();
    s.recordAppleWatchMenu();
    EXPECT_EQ(interface->pageCount(), 0u);
    std::size_t before = receivedUpToNow().size();

    // Stopped: the record item sends "Record" even with recording on the watch chosen; the pages open in order.
    s.stopUpdateTimer();
    pollAndDraw(stoppedState(2, 0));
    fnd::UserDefaults::standard().setBool("recByAppleWatch", true);
    s.recordMenu();
    auto words = receivedUpToNow();
    // At least two new words: the poll of pollAndDraw, then the command, which has to be the last.
    ASSERT_GT(words.size(), before + 1);
    EXPECT_EQ(words.back(), "Record");
    s.recordAppleWatchMenu();
    ASSERT_NE(recorder(), nullptr);
    recorder()->cancel();
    s.settingsMenu();
    ASSERT_EQ(interface->pageCount(), 2u);
    // Behind the pages the main screen is inactive and does not poll.
    EXPECT_FALSE(s.isActive());
    EXPECT_FALSE(fnd::isRunning(s.backgroundTimer));
    // Both pages wake before the first is activated; the second is not activated until it is
    // shown.
    EXPECT_EQ(watchtest::PageStub::events(),
              (std::vector<std::string> { "settingsAW awake", "categories awake", "settingsAW activate" }));
    // Dismissing from the second page must bring the main screen back as well, with its timer
    // running.
    interface->showPage(1);
    interface->dismiss();
    EXPECT_TRUE(s.isActive());
    EXPECT_TRUE(fnd::isRunning(s.backgroundTimer));
    // Share again goes in any state.
    s.audioState = 4;
    // The content does not matter, only that there is a recording to send: one file gives one
    // transfer.
    fnd::FileManager::writeAtomically(folder() + "/2016-03-05 14:07:09.mp4", "not audio");
    s.shareAgain();
    EXPECT_EQ(watch::InterfaceController::transfersOfLastSending().size(), 1u);
}

// Measures the timing by moving the clock to just before and just after each expected poll and
// counting what the phone received.
TEST_F(Screen, PollsEveryPollIntervalAndAgainSoonAfterCommands)
{
    startPhone();
    showMain();
    auto& s = screen();
    auto polls = [&] {
        auto words = receivedUpToNow();
        return std::count(words.begin(), words.end(), std::string(wp::word::updateWatchState));
    };
    // Showing the screen may already have polled, so later counts are relative to this one.
    auto first = polls();
    // 0.59 s is just short of the 0.6 s interval, and 0.02 s more is just past it.
    advance(0.59);
    EXPECT_EQ(polls(), first);
    advance(0.02);
    EXPECT_EQ(polls(), first + 1);

    // A transport command's answer restarts the timer: the next poll is 0.6 s after it.
    advance(0.3);
    s.audioState = 0;
    s.playButton();
    // The answer has to be handled before the clock moves, since it is the answer that restarts
    // the timer.
    receivedUpToNow();
    fnd::RunLoop::main().runUntilIdle();
    // Now 0.89 s or more have passed since the last poll; without the restart one would have come
    // at 0.6 s.
    advance(0.59);
    EXPECT_EQ(polls(), first + 1);
    advance(0.02);
    EXPECT_EQ(polls(), first + 2);

    // "Next" and "Prev" are followed by a poll at once.
    s.upButtonAction();
    // Collected twice: first "Next" reaches the phone, then the run loop handles its answer, which
    // sends the poll, and the second call picks that up.
    auto words = receivedUpToNow();
    fnd::RunLoop::main().runUntilIdle();
    words = receivedUpToNow();
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words[words.size() - 2], "Next");
    EXPECT_EQ(words.back(), "updateWatchState");

    // Hidden: no timer, and a poll that still fires sends nothing.
    interface->setVisible(false);
    EXPECT_FALSE(fnd::isRunning(s.backgroundTimer));
    auto hidden = polls();
    // Called by hand, as if a timer fired late; the 3 s afterwards would hold five intervals.
    s.updateState();
    advance(3);
    EXPECT_EQ(polls(), hidden);
}

// Follows a poll that gets no answer: the screen stops polling, takes the session back and asks
// "init", and only an answer to that starts the timer again.
TEST_F(Screen, AFailedPollRecoversThroughInit)
{
    startPhone();
    showMain();
    auto& s = screen();
    pollAndDraw(stoppedState(2, 1, "Take 2", 10));
    // Another screen took the session's delegate role meanwhile.
    auto other = std::make_shared<watch::SessionDelegate>();
    watch::DefaultSession::shared().setDelegate(other);

    // The phone says nothing, not even to "init".
    setPhoneSilent(true);
    // No reply at all for "init", so the first recovery fails too.
    setReply("init", std::nullopt);
    // One interval sends the poll that is going to time out.
    advance(watch::InterfaceController::kPollInterval);
    // Counted before the time-out, so that an "init" found after this mark belongs to the recovery
    // and not to the start of the screen.
    std::size_t sent = receivedUpToNow().size();
    // At the time-out the screen takes the session back, stops polling and asks "init".
    advance(Screen::kReplyTimeout);
    EXPECT_TRUE(pump([&] { return !fnd::isRunning(s.backgroundTimer); }));
    auto words = receivedUpToNow();
    ASSERT_GT(words.size(), sent);
    EXPECT_NE(std::find(words.begin() + std::ptrdiff_t(sent), words.end(), "init"), words.end());
    EXPECT_EQ(watch::DefaultSession::shared().delegate().get(), static_cast<watch::SessionDelegate*>(&s));
    // The display keeps its last state until a poll is answered.
    EXPECT_EQ(s.tracklable->text(), "Take 2");
    // Two more time-outs pass: an unanswered "init" must not start the timer.
    advance(Screen::kReplyTimeout * 2);
    EXPECT_FALSE(fnd::isRunning(s.backgroundTimer));

    // Once "init" is answered, polling starts again.
    setReply("init", wp::makeConfirmation(wp::Command::Init));
    // With the timer stopped, a poll has to be sent by hand. The phone is still silent towards
    // polls, so this one times out as well and leads to another "init", which is answered now.
    s.updateState();
    advance(Screen::kReplyTimeout + 0.1);
    EXPECT_TRUE(pump([&] { return fnd::isRunning(s.backgroundTimer); }));
    setPhoneSilent(false);
    setPhoneState(stoppedState(2, 0, "Take 1", 10));
    // Time-outs of polls sent while the phone was silent may still recover once more; polling goes on regardless.
    EXPECT_TRUE(pump([&] {
        // Each pass moves the clock a little, so that the restarted timer can fire while the test
        // waits.
        advance(0.1);
        return s.tracklable->text() == "Take 1";
    }));
}

// Handoff asks for a single poll a second later, apart from the regular timer and even with
// "localOnly" set.
TEST_F(Screen, HandoffPollsOnceASecondLaterEvenWorkingLocally)
{
    startPhone();
    showMain();
    auto& s = screen();
    fnd::UserDefaults::standard().setBool("localOnly", true);
    // With the regular timer stopped, a poll counted below can only come from the Handoff.
    s.stopUpdateTimer();
    auto polls = [&] {
        auto words = receivedUpToNow();
        return std::count(words.begin(), words.end(), std::string(wp::word::updateWatchState));
    };
    auto before = polls();
    s.handleUserActivity(wp::handoffUserInfo());
    advance(0.99);
    EXPECT_EQ(polls(), before);
    advance(0.02);
    EXPECT_EQ(polls(), before + 1);
    // Three seconds more bring no second poll, so the Handoff did not start the regular timer.
    advance(3);
    EXPECT_EQ(polls(), before + 1);

    // With the phone away it shows the local list instead.
    stopPhone();
    // The loss of the link takes a moment to be noticed, and the Handoff must come after it.
    ASSERT_TRUE(pump([&] { return !watch::DefaultSession::shared().isReachable(); }));
    s.handleUserActivity(wp::handoffUserInfo());
    EXPECT_FALSE(s.playButt->isEnabled());
    EXPECT_EQ(s.pos->text(), "");
}

// Takes the phone away while its state is on display and starts it again with another state,
// without the test touching the screen in between.
TEST_F(Screen, TheScreenTurnsLocalWhenThePhoneGoesAndPollsWhenItComesBack)
{
    startPhone();
    showMain();
    auto& s = screen();
    pollAndDraw(stoppedState(3, 2, "Take 3", 5));
    EXPECT_EQ(s.pos->text(), "3/3");
    stopPhone();
    // The empty position marks the watch's own list, which has no recordings here.
    EXPECT_TRUE(pump([&] { return !fnd::isRunning(s.backgroundTimer) && s.pos->text().empty(); }));
    EXPECT_FALSE(s.playButt->isEnabled());
    EXPECT_TRUE(s.recordButton->isEnabled());
    // The last phone state stays.
    EXPECT_EQ(s.audioState, 0);

    setPhoneState(stoppedState(4, 0, "Take 1", 5));
    startPhone();
    // The watch's link tries again every second of the main clock.
    EXPECT_TRUE(pump([&] {
        // Quarter seconds, so that about four passes reach the next try of the link.
        advance(0.25);
        return s.pos->text() == "1/4";
    }));
}

// Destroys the screen while three of its messages are unanswered, then delivers the answers.
// Neither these nor a later time-out may reach the destroyed screen.
TEST_F(Screen, AReplyAfterTheScreenIsGoneDoesNothing)
{
    startPhone();
    showMain();
    // Weak, so that the test does not keep the screen alive itself.
    std::weak_ptr<wk::InterfaceController> gone = interface->root()->weak_from_this();
    // The phone holds its answers to these until the screen is gone.
    std::vector<watchlink::ReplyHandler> held;
    std::mutex mutex;
    {
        // The handler is replaced under the lock of phoneEvents, while `held` has a mutex of its
        // own, because answers are collected and counted from different places.
        std::lock_guard lock(phoneEvents.mutex);
        phoneEvents.answer = [&](Value const&, watchlink::ReplyHandler reply) {
            std::lock_guard lock(mutex);
            held.push_back(std::move(reply));
        };
    }
    screen().audioState = 0;
    screen().playButton();
    screen().upButtonAction();
    screen().updateState();
    // Waits for all three messages, so that none is still on its way when the screen goes.
    ASSERT_TRUE(pump([&] {
        std::lock_guard lock(mutex);
        return held.size() >= 3;
    }));
    interface->showRoot("settingsAW");
    // The stored reply handlers must not own the screen; if they did, it would still exist here.
    ASSERT_TRUE(gone.expired());
    std::size_t answered;
    {
        std::lock_guard lock(mutex);
        // Counted from the end, since earlier messages may be held as well. The last three are
        // play, next and the poll, in the order they were sent.
        held[held.size() - 3](wp::makeConfirmation(wp::Command::Play));
        held[held.size() - 2](wp::makeConfirmation(wp::Command::Next));
        held[held.size() - 1](stoppedState(1, 0));
        answered = held.size();
    }
    // The handlers' work gets time to run, and the 10 s that follow give a leftover timer the
    // chance to poll.
    advance(1);
    fnd::waitUntilIdle();
    fnd::RunLoop::main().runUntilIdle();
    advance(10);
    // No timer of the gone screen polled, and no time-out fired into it.
    std::lock_guard lock(mutex);
    EXPECT_EQ(held.size(), answered);
}

}
