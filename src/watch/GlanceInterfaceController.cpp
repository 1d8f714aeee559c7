/*
 * Draws the state of the phone's recorder as four labels and one picture. Activation publishes the
 * Handoff activity and then either starts the poll or shows the no-connection picture; a change of
 * reachability switches between these two. Each poll's reply goes through updateState, which
 * checks the state number and then calls an update method for the labels, a set method for the
 * picture, or both. The label drawing itself is shared with the main screen through the draw
 * functions. Deactivation stops the poll.
 */
#include "watch/GlanceInterfaceController.h"

#include "ui/GestureRecognizer.h"
#include "watch/PhoneStateLabels.h"
#include "watch/shared/WatchProtocol.h"

namespace watch {

namespace wp = watchprotocol;

GlanceInterfaceController::GlanceInterfaceController()
{
    ui::View& g = group();
    g.setName("glance");
    inicatorImage = ui::make<wk::InterfaceImage>(ui::Rect { 58, 8, 40, 40 });
    inicatorImage->setName("inicatorImage");
    inicatorImage->setContentMode(ui::ContentMode::ScaleAspectFit);
    g.addSubview(inicatorImage);
    auto centred = ui::TextAlignment::Center;
    tracklable = wk::addLabel(g, "tracklable", { 4, 56, 148, 24 }, ui::Font::system(17), centred);
    timeClockLabel = wk::addLabel(g, "timeClockLabel", { 4, 86, 148, 20 }, ui::Font::system(14), centred);
    currTime = wk::addLabel(g, "currTime", { 4, 108, 148, 30 }, ui::Font::system(24), centred);
    pos = wk::addLabel(g, "pos", { 4, 144, 148, 20 }, ui::Font::system(13), centred);
    // A tap on the glance opens the app's main screen, which takes the glance's activity.
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(this, [this](ui::GestureRecognizer& r) {
        // Acting at Ended alone gives one opening per tap; without an interface there is nothing
        // to open it with.
        if (r.state() == ui::GestureRecognizer::State::Ended && interface())
            interface()->openHandoff("main");
    });
    g.addGestureRecognizer(tap);
}

GlanceInterfaceController::~GlanceInterfaceController()
{
    // The repeating timer's callback holds the glance only weakly, so the timer has to be ended
    // here or it could go on firing for nothing.
    fnd::invalidate(backgroundTimer);
}

std::weak_ptr<GlanceInterfaceController> GlanceInterfaceController::weakSelf()
{
    // Works only while a shared_ptr owns the glance, so it must not be called from the constructor
    // or the destructor.
    return std::static_pointer_cast<GlanceInterfaceController>(shared_from_this());
}

PhoneStateLabels GlanceInterfaceController::labels()
{
    return { *tracklable, *timeClockLabel, *currTime, *pos };
}

void GlanceInterfaceController::awakeWithContext(fnd::Value const&)
{
    auto& session = DefaultSession::shared();
    session.setDelegate(weakSelf());
    session.activateSession();
    // The .0 matters: 143 / 255 in integers would be 0, while 143 / 255.0 is about 0.56.
    currTime->setTextColor(ui::Color::rgba(143 / 255.0, 207 / 255.0, 1.0, 1.0));
    timeClockLabel->setText("");
    tracklable->setText("");
    currTime->setText("");
    pos->setText("");
}

void GlanceInterfaceController::willActivate()
{
    // Published before the reachability test, so the activity is there for a tap in either case.
    updateUserActivity(MURMURCASE_PHONE_BUNDLE_IDENTIFIER, wp::handoffUserInfo(), "");
    if (DefaultSession::shared().isReachable())
        startUpdateTimer();
    else
        updateNoReachable();
}

void GlanceInterfaceController::didDeactivate()
{
    stopUpdateTimer();
}

void GlanceInterfaceController::startUpdateTimer()
{
    if (!DefaultSession::shared().isReachable()) {
        stopUpdateTimer();
        return;
    }
    // A running timer is kept, so activation and a reachability change can both call this without
    // stacking polls or shifting the rhythm.
    if (fnd::isRunning(backgroundTimer))
        return;
    auto weak = weakSelf();
    backgroundTimer = fnd::Timer::scheduled(kPollInterval, true, [weak](fnd::Timer&) {
        if (auto self = weak.lock())
            self->updateState();
    });
}

void GlanceInterfaceController::stopUpdateTimer()
{
    fnd::invalidate(backgroundTimer);
}

void GlanceInterfaceController::updateState()
{
    auto weak = weakSelf();
    DefaultSession::shared().sendMessage(
        wp::makeCommand(wp::Command::UpdateWatchState), weak,
        [weak](fnd::Value const& reply) {
            auto self = weak.lock();
            // A glance put away meanwhile draws nothing.
            if (!self || !self->isActive())
                return;
            // As the cases below show, 0 is stopped, 1 playing, 2 recording paused, 3 playback
            // paused and 4 recording.
            std::int64_t state = reply[wp::key::audioState].intValue();
            // The range is tested on the 64-bit value, before the cast: 4294967296 cut down to a
            // 32-bit int would become 0 and pass for stopped. A number out of range leaves the
            // glance as it is.
            if (state < 0 || state > 4)
                return;
            self->audioState = int(state);
            switch (state) {
            case 0:
                self->updateStopState(reply);
                self->setStopState();
                break;
            case 1:
                self->updatePlayState(reply);
                self->setPlaybackState();
                break;
            // The two paused states change the picture only; the labels keep what was last drawn.
            case 2: self->setRecordPauseState(); break;
            case 3: self->setPlaybackPauseState(); break;
            case 4:
                self->updateRecordingState(reply);
                // Has to follow updateRecordingState: that call hands the clock label to
                // drawRecording, and the blank set here must win.
                self->setRecordingState();
                break;
            }
        },
        {});
}

void GlanceInterfaceController::updateStopState(fnd::Value const& reply)
{
    drawStopped(labels(), reply);
}

void GlanceInterfaceController::setStopState()
{
    inicatorImage->setImageNamed("");
}

void GlanceInterfaceController::updatePlayState(fnd::Value const& reply)
{
    drawPlaying(labels(), reply);
}

void GlanceInterfaceController::setPlaybackState()
{
    inicatorImage->setImageNamed("ind_play_w.png");
}

void GlanceInterfaceController::setPlaybackPauseState()
{
    inicatorImage->setImageNamed("ind_pause_w.png");
}

void GlanceInterfaceController::updateRecordingState(fnd::Value const& reply)
{
    drawRecording(labels(), reply);
}

void GlanceInterfaceController::setRecordingState()
{
    timeClockLabel->setText("");
    inicatorImage->setImageNamed("ind_record_w.png");
}

void GlanceInterfaceController::setRecordPauseState()
{
    inicatorImage->setImageNamed("ind_record_pause_w.png");
}

void GlanceInterfaceController::updateNoReachable()
{
    // The poll ends first, so no further request goes out while the no-connection picture is up.
    stopUpdateTimer();
    tracklable->setText("");
    currTime->setText("");
    pos->setText("");
    timeClockLabel->setText("");
    inicatorImage->setImageNamed("noConnection.png");
}

void GlanceInterfaceController::sessionReachabilityDidChange()
{
    if (DefaultSession::shared().isReachable()) {
        startUpdateTimer();
    } else {
        stopUpdateTimer();
        updateNoReachable();
    }
}

}
