// The main screen's remote half: life cycle, the poll, drawing the phone's state, the buttons, the menu and the
// session's reachability and Handoff.
#include "watch/InterfaceController.h"

#include "foundation/FileManager.h"
#include "foundation/UserDefaults.h"
#include "watch/PhoneStateLabels.h"
#include "watch/WatchDisplay.h"

namespace watch {

namespace wp = watchprotocol;

namespace {

// The same light blue as the glance gives its currTime; change both to keep them alike.
ui::Color const kTimeColour = ui::Color::rgba(143 / 255.0, 207 / 255.0, 1.0, 1.0);

bool setting(char const* key)
{
    // Read afresh on each call, so a changed setting counts from the next tap or reply.
    return fnd::UserDefaults::standard().boolForKey(key);
}

template <typename T> std::shared_ptr<T> outlet(ui::View& group, char const* name, ui::Rect frame)
{
    auto view = ui::make<T>();
    view->setName(name);
    view->setFrame(frame);
    group.addSubview(view);
    return view;
}

std::shared_ptr<wk::InterfaceButton> smallButton(ui::View& group, char const* name, ui::Rect frame,
                                                 std::string const& glyph)
{
    auto b = outlet<wk::InterfaceButton>(group, name, frame);
    b->setTitle(glyph);
    b->setBackgroundColor(ui::Color::white(0.18));
    b->layer().setCornerRadius(8);
    return b;
}

}

InterfaceController::InterfaceController()
{
    layoutOutlets();
    addMenuItem("Record", "recordMenu", [this] { recordMenu(); });
    addMenuItem("Record on watch", "recordAppleWatchMenu", [this] { recordAppleWatchMenu(); });
    addMenuItem("Settings", "settingsMenu", [this] { settingsMenu(); });
    addMenuItem("Share again", "shareAgain", [this] { shareAgain(); });
}

InterfaceController::~InterfaceController()
{
    fnd::invalidate(backgroundTimer);
    // Token 0 means no Handoff poll is pending.
    if (m_handoffPoll)
        fnd::RunLoop::main().cancel(m_handoffPoll);
}

void InterfaceController::layoutOutlets()
{
    ui::View& g = group();
    tracklable = wk::addLabel(g, "tracklable", { 4, 0, 148, 20 }, ui::Font::system(15));
    timeClockLabel = wk::addLabel(g, "timeClockLabel", { 4, 21, 72, 16 }, ui::Font::system(13));
    currTime = wk::addLabel(g, "currTime", { 80, 21, 72, 16 }, ui::Font::system(13), ui::TextAlignment::Right);
    pos = wk::addLabel(g, "pos", { 4, 39, 72, 16 }, ui::Font::system(12));
    inicatorImage = outlet<wk::InterfaceImage>(g, "inicatorImage", { 132, 37, 20, 20 });
    inicatorImage->setContentMode(ui::ContentMode::ScaleAspectFit);
    recordButton = outlet<wk::InterfaceButton>(g, "recordButton", { 16, 60, 56, 56 });
    playButt = outlet<wk::InterfaceButton>(g, "playButt", { 84, 60, 56, 56 });
    // Three buttons 46 wide with gaps of 5 run from 4 to 152 (4 to 50, 55 to 101, 106 to 152), the
    // same span as the track label's 4 + 148.
    stopButt = smallButton(g, "stopButt", { 4, 124, 46, 44 }, "\u25A0");
    upButton = smallButton(g, "upButton", { 55, 124, 46, 44 }, "\u25B2");
    downButton = smallButton(g, "downButton", { 106, 124, 46, 44 }, "\u25BC");
    recordButton->setBackgroundImageNamed("record_w.png");
    playButt->setBackgroundImageNamed("play_gr_w.png");
    recordButton->addTarget(this, [this](ui::Control&) { recordButtonAction(); }, ui::TouchUpInside);
    playButt->addTarget(this, [this](ui::Control&) { playButton(); }, ui::TouchUpInside);
    stopButt->addTarget(this, [this](ui::Control&) { stopButtonAction(); }, ui::TouchUpInside);
    upButton->addTarget(this, [this](ui::Control&) { upButtonAction(); }, ui::TouchUpInside);
    downButton->addTarget(this, [this](ui::Control&) { downButtonAction(); }, ui::TouchUpInside);
}

std::weak_ptr<InterfaceController> InterfaceController::weakSelf()
{
    return std::static_pointer_cast<InterfaceController>(shared_from_this());
}

bool InterfaceController::computeRechable() const
{
    return DefaultSession::shared().isReachable() && !setting("localOnly");
}

void InterfaceController::send(wp::Command command,
                               std::function<void(InterfaceController&, fnd::Value const&)> onReply)
{
    auto weak = weakSelf();
    DefaultSession::Reply reply;
    // The reply locks the screen once and hands it to onReply, so callers use that reference and
    // need not capture this. Without an onReply an empty Reply is sent along. The failure callback
    // is left empty too; only updateState reacts to a failed message.
    if (onReply)
        reply = [weak, onReply](fnd::Value const& answer) {
            if (auto self = weak.lock())
                onReply(*self, answer);
        };
    DefaultSession::shared().sendMessage(wp::makeCommand(command), weak, reply, {});
}

void InterfaceController::sendTransport(wp::Command command)
{
    // The answer itself draws nothing. It restarts the timer, so the next poll counts its full
    // interval from the answer, and that poll's reply shows the new state and changes the buttons.
    send(command, [](InterfaceController& self, fnd::Value const&) { self.startUpdateTimer(); });
}

// Life cycle.

void InterfaceController::awakeWithContext(fnd::Value const&)
{
    auto& session = DefaultSession::shared();
    session.setDelegate(weakSelf());
    session.activateSession();
    // Stays true until willActivate, so a poll fired before the screen is shown stops itself in
    // updateState.
    isBackground = true;
    tracks.clear();
    audioState = 0;
    currTime->setTextColor(kTimeColour);
    stopUpdateTimer();
    timeClockLabel->setText("");
    tracklable->setText("");
    currTime->setText("");
    currentWatchTrack = -1;
    // Play stays off until the phone answers Init or a drawn state enables it.
    playButt->setEnabled(false);
    stopButt->setEnabled(false);
    inicatorImage->setImageNamed("");
    send(wp::Command::Init, [](InterfaceController& self, fnd::Value const&) { self.playButt->setEnabled(true); });
}

void InterfaceController::willActivate()
{
    isBackground = false;
    isRechable = DefaultSession::shared().isReachable();
    // "localOnly" wins over a reachable phone: the screen then shows the watch's own recordings
    // and no poll starts.
    if (setting("localOnly")) {
        isRechable = false;
        updateNoReachable();
    } else if (isRechable) {
        startUpdateTimer();
    } else {
        updateNoReachable();
    }
}

void InterfaceController::willDisappear()
{
    // The flag is needed besides stopping the timer, since the answer to a command sent earlier
    // may still arrive and start the timer again; updateState then sees the flag.
    isBackground = true;
    stopUpdateTimer();
}

void InterfaceController::didDeactivate()
{
    isBackground = true;
    stopUpdateTimer();
}

void InterfaceController::handleUserActivity(fnd::Value const&)
{
    isRechable = DefaultSession::shared().isReachable();
    if (isRechable) {
        auto weak = weakSelf();
        // A second activity within the delay replaces the pending poll, so one poll follows, not
        // two.
        if (m_handoffPoll)
            fnd::RunLoop::main().cancel(m_handoffPoll);
        m_handoffPoll = fnd::RunLoop::main().after(kHandoffPollDelay, [weak] {
            if (auto self = weak.lock()) {
                // Cleared first, as the task has run and its token must not be cancelled later.
                self->m_handoffPoll = 0;
                self->updateState();
            }
        });
    } else {
        updateNoReachable();
    }
}

// Poll.

void InterfaceController::startUpdateTimer()
{
    // Unlike the glance, this screen restarts a running timer. Without the stop, each answered
    // command would leave one more timer polling.
    stopUpdateTimer();
    auto weak = weakSelf();
    backgroundTimer = fnd::Timer::scheduled(kPollInterval, true, [weak](fnd::Timer&) {
        if (auto self = weak.lock())
            self->updateState();
    });
}

void InterfaceController::stopUpdateTimer()
{
    fnd::invalidate(backgroundTimer);
}

void InterfaceController::updateState()
{
    // Catches a timer started by a late answer while the screen is hidden: its first firing ends
    // it and sends nothing.
    if (isBackground) {
        stopUpdateTimer();
        return;
    }
    auto weak = weakSelf();
    DefaultSession::shared().sendMessage(
        wp::makeCommand(wp::Command::UpdateWatchState), weak,
        [weak](fnd::Value const& reply) {
            auto self = weak.lock();
            if (!self)
                return;
            std::int64_t state = reply[wp::key::audioState].intValue();
            // Tested before the cast to int, so a huge number cannot be cut down to a valid state.
            // An unknown state keeps the old drawing and the old audioState.
            if (state < 0 || state > 4)
                return;
            // The buttons and the menu decide by this number. After a reply of 4, for example, the
            // record button sends RecordPause; after 2 it sends Record.
            self->audioState = int(state);
            switch (state) {
            // Stopped needs no second call: updateStopState sets labels, buttons and pictures
            // itself.
            case 0: self->updateStopState(reply); break;
            case 1:
                self->updatePlayState(reply);
                self->setPlaybackState();
                break;
            case 2: self->setRecordPauseState(); break;
            case 3: self->setPlaybackPauseState(); break;
            case 4:
                self->updateRecordingState(reply);
                self->setRecordingState();
                break;
            }
        },
        [weak](fnd::Status const&) {
            auto self = weak.lock();
            if (!self)
                return;
            // The phone went silent (gone, or paused and closed): take the session back and start over from "init".
            auto& session = DefaultSession::shared();
            session.setDelegate(weak);
            session.activateSession();
            // Ending the poll keeps the failure from repeating at every interval. It resumes when
            // Init is answered; if Init fails as well, an activation, a change of reachability or
            // an answered transport command can start it again.
            self->stopUpdateTimer();
            self->send(wp::Command::Init, [](InterfaceController& me, fnd::Value const&) { me.startUpdateTimer(); });
        });
}

// Drawing.

void InterfaceController::drawListButtons(fnd::Value const& reply)
{
    // Up and down depend on the list's length and the selected track. Only the stopped and playing
    // states call this; the other three switch both buttons off.
    auto state = wp::readStateReply(reply);
    auto buttons = phoneListButtons(state.countTracks, state.selected);
    upButton->setEnabled(buttons.up);
    downButton->setEnabled(buttons.down);
}

void InterfaceController::updateStopState(fnd::Value const& reply)
{
    // Reachability or "localOnly" may have changed since the request was sent. The reply is then
    // dropped and the watch's own recordings are shown.
    isRechable = computeRechable();
    if (!isRechable) {
        updateNoReachable();
        return;
    }
    auto state = wp::readStateReply(reply);
    drawStopped({ *tracklable, *timeClockLabel, *currTime, *pos }, reply);
    setTitle(state.categoryName);
    recordButton->setEnabled(true);
    stopButt->setEnabled(false);
    // An empty list on the phone leaves nothing to play.
    playButt->setEnabled(state.countTracks > 0);
    drawListButtons(reply);
    recordButton->setBackgroundImageNamed("record_w.png");
    playButt->setBackgroundImageNamed("play_gr_w.png");
    inicatorImage->setImageNamed("");
}

void InterfaceController::updatePlayState(fnd::Value const& reply)
{
    drawPlaying({ *tracklable, *timeClockLabel, *currTime, *pos }, reply);
    drawListButtons(reply);
}

void InterfaceController::setPlaybackState()
{
    // Recording cannot be started during playback; startRecording sends nothing in state 1 either.
    recordButton->setEnabled(false);
    playButt->setEnabled(true);
    stopButt->setEnabled(true);
    // The picture shows what the next tap does: pause while playing, play again once paused.
    playButt->setBackgroundImageNamed("play_pause_w.png");
    inicatorImage->setImageNamed("ind_play_w.png");
}

void InterfaceController::setPlaybackPauseState()
{
    // Only the list buttons and the pictures change. Record, play and stop stay enabled or
    // disabled as the state before left them, so after playing, stop still works.
    upButton->setEnabled(false);
    downButton->setEnabled(false);
    playButt->setBackgroundImageNamed("play_gr_w.png");
    inicatorImage->setImageNamed("ind_pause_w.png");
}

void InterfaceController::updateRecordingState(fnd::Value const& reply)
{
    drawRecording({ *tracklable, *timeClockLabel, *currTime, *pos }, reply);
}

void InterfaceController::setRecordingState()
{
    // Runs after drawRecording, which is given this label too, so the blank is what remains.
    timeClockLabel->setText("");
    recordButton->setEnabled(true);
    stopButt->setEnabled(true);
    playButt->setEnabled(false);
    upButton->setEnabled(false);
    downButton->setEnabled(false);
    recordButton->setBackgroundImageNamed("record_pause_w.png");
    inicatorImage->setImageNamed("ind_record_w.png");
}

void InterfaceController::setRecordPauseState()
{
    upButton->setEnabled(false);
    downButton->setEnabled(false);
    // The record picture returns because a tap now continues: startRecording treats state 2 like 0
    // and sends Record.
    recordButton->setBackgroundImageNamed("record_w.png");
    inicatorImage->setImageNamed("ind_record_pause_w.png");
}

// Buttons.

void InterfaceController::recordButtonAction()
{
    isRechable = computeRechable();
    // Two settings lead to recording on the watch. "localOnly" cuts the phone off altogether,
    // while "recByAppleWatch" moves just the recording: with a reachable phone isRechable stays
    // true, yet the second test fails and the watch records.
    if (setting("localOnly"))
        startRecordingAppleWatch();
    else if (isRechable && !setting("recByAppleWatch"))
        startRecording();
    else
        startRecordingAppleWatch();
}

void InterfaceController::startRecording()
{
    // States 1 and 3 belong to playback, so a tap then sends nothing.
    if (audioState == 0 || audioState == 2)
        sendTransport(wp::Command::Record);
    else if (audioState == 4)
        sendTransport(wp::Command::RecordPause);
}

void InterfaceController::playButton()
{
    isRechable = computeRechable();
    if (isRechable) {
        // Stopped and paused playback both send Play. In the recording states 2 and 4 nothing is
        // sent, and the return below keeps a reachable phone from falling through to the local
        // file.
        if (audioState == 0 || audioState == 3)
            sendTransport(wp::Command::Play);
        else if (audioState == 1)
            sendTransport(wp::Command::PlayPause);
        return;
    }
    // An empty path skips the lookup. A remembered path is checked on each tap because the file
    // may be gone by now, for instance deleted after a phone's acknowledgment.
    auto file = lastRecordingURL.empty() ? std::nullopt : fnd::FileManager::attributes(lastRecordingURL);
    if (file && file->isRegularFile)
        playLastRecording();
    else
        updateNoReachable();
}

void InterfaceController::stopButtonAction()
{
    isRechable = computeRechable();
    if (isRechable)
        sendTransport(wp::Command::Stop);
    else
        updateNoReachable();
}

void InterfaceController::upButtonAction()
{
    isRechable = computeRechable();
    // The answer asks for the state at once, so the new track need not wait for the timer's next
    // firing. The timer itself is left running.
    if (isRechable)
        send(wp::Command::Next, [](InterfaceController& self, fnd::Value const&) { self.updateState(); });
    else
        upLocal();
}

void InterfaceController::downButtonAction()
{
    isRechable = computeRechable();
    if (isRechable)
        send(wp::Command::Prev, [](InterfaceController& self, fnd::Value const&) { self.updateState(); });
    else
        downLocal();
}

// Menu.

void InterfaceController::recordMenu()
{
    // The menu acts only when stopped. The test is needed here since startRecording on its own
    // would also continue a paused recording or pause a running one.
    if (audioState == 0)
        startRecording();
}

void InterfaceController::recordAppleWatchMenu()
{
    if (audioState == 0)
        startRecordingAppleWatch();
}

void InterfaceController::settingsMenu()
{
    // The categories page makes itself the session's delegate when it awakens, so reachability
    // changes stop coming here until this screen sets itself again, as updateState does after a
    // failed poll.
    if (audioState == 0)
        presentControllerWithNames({ "settingsAW", "categories" });
}

void InterfaceController::shareAgain()
{
    tryToSendAgain();
}

// Session delegate.

void InterfaceController::sessionReachabilityDidChange()
{
    // A hidden screen ignores the change; willActivate reads reachability anew when it is shown.
    if (isBackground) {
        stopUpdateTimer();
        return;
    }
    isRechable = computeRechable();
    if (setting("localOnly")) {
        updateNoReachable();
    } else if (isRechable) {
        // With the phone back, the local list and last recording are forgotten. Only the screen's
        // memory is emptied here, not the recordings folder.
        tracks.clear();
        lastRecordingURL.clear();
        startUpdateTimer();
    } else {
        updateNoReachable();
    }
}

}
