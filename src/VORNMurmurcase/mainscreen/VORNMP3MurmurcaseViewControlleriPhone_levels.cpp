// The level controls of the advanced mode: loadLevelControls, the slider actions and their up-operations,
// updateRecordingControls, updatePlayingControls, the voice-activation toggles, setPauseRecordingSmartState,
// updateAdvancedMode and the meters' questions.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include <cmath>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "audio/AudioSession.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/UserDefaults.h"
#include "ui/Screen.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// Threshold and gain labels: centred only in the phone's landscape layout.
int ruleA(C const& s)
{
    return s.isShowingLandscapeView && !ui::isPad() ? 0 : -1;
}

// Pan and volume labels: as the threshold and gain labels, but only in advanced mode and not on the bookmarks
// screen.
int ruleB(C const& s)
{
    return s.isShowingLandscapeView && !ui::isPad() && s.isAdvancedMode && !s.meterIsBookmarkScreen() ? 0 : -1;
}

void write(std::shared_ptr<ui::Label> const& label, std::string const& text, ui::Color color, int alignment)
{
    // The whole text is passed as a single part with one font and one colour. A missing label is
    // skipped, so the callers need not check for it.
    if (label)
        C::setMultiColorAndFontText(text, { text }, *label, { "ArialRoundedMTBold" }, { color }, alignment);
}

std::string percent(int p)
{
    // The sign is passed as an argument because a bare % in the format would start a new
    // specifier.
    return fnd::stringWithFormat("%d%@", p, "%");
}

// The gain as the labels show it: the share of the slider's maximum, 1 - (max - value) / max, in percent.
int gainPercent(float value, float max)
{
    // A slider at 15 of 20 gives 1 - 5 / 20 = 0.75, shown as 75. The fraction is cut off, not
    // rounded, and max must not be 0.
    return int((1.f - (max - value) / max) * 100.f);
}

}

// --- Outlets and connections ------------------------------------------------------------------------------------

void C::loadLevelControls()
{
    // The controls are added as subviews, so nothing is created or connected before there is a
    // view.
    ui::View* root = view();
    if (!root)
        return;
    auto slider = [&](std::shared_ptr<ui::Slider>& out, char const* name, float min, float max) {
        // A slider that already exists is left as it is, with its own range and parent; only new
        // ones are set up here.
        if (out)
            return;
        out = ui::make<ui::Slider>();
        out->setName(name);
        out->setMinimumValue(min);
        out->setMaximumValue(max);
        root->addSubview(out);
    };
    // The volume slider holds the volume plus 1, so 1 is silence and 2 is full volume. The actions
    // subtract the 1 and updatePlayingControls adds it back.
    slider(volumeSlider, "volumeSlider", 1, 2);
    slider(panSlider, "panSlider", -1, 1);
    slider(gainSlider, "gainSlider", 1, 20);
    slider(shresholdSlider, "shresholdSlider", 0, 1);
    auto add = [&](auto& out, char const* name) {
        if (out)
            return;
        // The class to create is taken from the shared pointer's element type, so one helper
        // serves labels, icons and meters.
        out = ui::make<typename std::decay_t<decltype(out)>::element_type>();
        out->setName(name);
        root->addSubview(out);
    };
    add(volumeValueLable, "volumeValueLable");
    add(panValueLable, "panValueLable");
    add(recordGainValueLable, "recordGainValueLable");
    add(thresholdValueLable, "thresholdValueLable");
    add(volumeIcon, "volumeIcon");
    add(panIcon, "panIcon");
    add(gainIcon, "gainIcon");
    add(thresholdIcon, "thresholdIcon");
    // The two meters share one place in the layout; the screen states show one of them at a time.
    add(levelRecord, "levelRecord");
    // The meters ask this screen for its state through this pointer; MeterLink takes it back when
    // the screen goes.
    levelRecord->setViewController(this);
    add(levelPlay, "levelPlay");
    levelPlay->setViewController(this);

    auto connect = [this](std::shared_ptr<ui::Slider> const& s, void (C::*changed)(ui::Control*),
                          void (C::*released)(ui::Control*)) {
        // Each slider has two steps: while it moves, its value goes to the audio side and the
        // label; when the finger lifts, inside or outside the control, the result is written to
        // the user defaults. The sound follows at once without a write for every small move.
        s->addTarget(this, [this, changed](ui::Control& c) { (this->*changed)(&c); }, ui::ValueChanged);
        s->addTarget(this, [this, released](ui::Control& c) { (this->*released)(&c); },
                     ui::TouchUpInside | ui::TouchUpOutside);
    };
    connect(shresholdSlider, &C::shresholdSliderAction, &C::thresUP);
    connect(gainSlider, &C::gainSliderAction, &C::gainUP);
    connect(panSlider, &C::panSiderAction, &C::panUP);
    connect(volumeSlider, &C::volumeSliderAction, &C::volumeUP);
    // The switch is not created here; it is connected only if it already exists.
    if (thresholdSwitch)
        thresholdSwitch->addTarget(this, [this](ui::Control& c) { thresholdSwitchAction(&c); }, ui::ValueChanged);
}

C::MeterLink::~MeterLink()
{
    // A meter is held by a shared pointer and may outlive the screen, so its pointer back is
    // cleared here. It is cleared only if it still names this screen, so that a link to another
    // screen is left alone. The link must be destroyed while the screen's meter members are still
    // alive.
    if (screen->levelRecord && screen->levelRecord->meterViewController() == screen)
        screen->levelRecord->setViewController(nullptr);
    if (screen->levelPlay && screen->levelPlay->meterViewController() == screen)
        screen->levelPlay->setViewController(nullptr);
}

// --- Threshold ----------------------------------------------------------------------------------------------------

void C::shresholdSliderAction(ui::Control*)
{
    if (!shresholdSlider)
        return;
    float value = shresholdSlider->value();
    getAudioController().setThreshold(value);
    // Cut to whole percent: 0.5 is shown as 50, and anything below one percent as the word for
    // none.
    int p = int(value / shresholdSlider->maximumValue() * 100.f);
    write(thresholdValueLable, p == 0 ? fnd::localized("none") : percent(p), panel_color_ipad, ruleA(*this));
}

void C::thresUP(ui::Control*)
{
    auto& audio = getAudioController();
    // A stored 0 would read as "not set" at the next launch.
    if (audio.Threshold() == 0)
        audio.setThreshold(0.00001f);
    fnd::UserDefaults::standard().setFloat("thresholdLevel", audio.Threshold());
}

// --- Gain ---------------------------------------------------------------------------------------------------------

void C::gainSliderAction(ui::Control*)
{
    if (!gainSlider)
        return;
    float value = gainSlider->value();
    float max = gainSlider->maximumValue();
    auto& session = audio::AudioSession::shared();
    if (session.isInputGainSettable()) {
        // With a settable input gain the slider's share of its maximum goes to the session: 15 of
        // 20 asks for 0.75. The label changes only if the session accepts it, and the controller's
        // own gain is not touched.
        double g = 1.0 - (double(max) - value) / max;
        if (session.setInputGain(float(g)))
            write(recordGainValueLable, percent(int(g * 100)), panel_color_ipad, ruleA(*this));
        return;
    }
    getAudioController().setGain(value);
    // The lowest position is shown as automatic, not as a percentage.
    write(recordGainValueLable, value == gainSlider->minimumValue() ? fnd::localized("auto")
                                                                    : percent(gainPercent(value, max)),
          panel_color_ipad, ruleA(*this));
}

void C::gainUP(ui::Control*)
{
    auto& defaults = fnd::UserDefaults::standard();
    auto& session = audio::AudioSession::shared();
    // The two kinds of gain have separate keys: "gainLevel" keeps the controller's gain,
    // "gainSettableLevel" the slider position for the session's gain. updateRecordingControls
    // relies on the second being a position, not a share from 0 to 1.
    if (!session.isInputGainSettable()) {
        defaults.setFloat("gainLevel", getAudioController().gain());
        return;
    }
    if (!gainSlider)
        return;
    // What the session really has, whatever the last move asked for.
    float v = session.inputGain();
    // The session's share is scaled back to the slider, 0.5 becoming 10 of 20. The slider is set
    // before it is saved, so the stored position matches what is shown.
    gainSlider->setValue(v * gainSlider->maximumValue());
    write(recordGainValueLable, percent(int(v * 100)), panel_color_ipad, ruleA(*this));
    defaults.setFloat("gainSettableLevel", gainSlider->value());
}

// --- Pan ----------------------------------------------------------------------------------------------------------

void C::panSiderAction(ui::Control*)
{
    if (!panSlider)
        return;
    // Makes the centre easy to hit: 0.05 becomes 0. The value is read again afterwards, so the
    // controller and the label get the snapped one.
    if (panSlider->value() > -0.1f && panSlider->value() < 0.1f)
        panSlider->setValue(0, true);
    float value = panSlider->value();
    getAudioController().setPan(value);
    write(panValueLable, fnd::stringWithFormat("%d", int(value * 100)), panel_color_ipad, ruleB(*this));
}

void C::panUP(ui::Control*)
{
    fnd::UserDefaults::standard().setFloat("pan", getAudioController().pan());
}

// --- Volume -------------------------------------------------------------------------------------------------------

void C::volumeSliderAction(ui::Control*)
{
    if (!volumeSlider)
        return;
    float value = volumeSlider->value();
    // A slider at 1.75 sets a volume of 0.75 and shows 75.
    getAudioController().setVolume(value - 1);
    write(volumeValueLable, percent(int((value - 1) * 100)), panel_color_iphone, ruleB(*this));
}

void C::volumeUP(ui::Control*)
{
    // What is stored is the slider position from 1 to 2, not the controller's volume from 0 to 1;
    // whoever reads the key has to subtract 1.
    if (volumeSlider)
        fnd::UserDefaults::standard().setFloat("volume", volumeSlider->value());
}

// --- Refreshing ---------------------------------------------------------------------------------------------------

void C::updateRecordingControls()
{
    auto& audio = getAudioController();
    if (shresholdSlider) {
        // The reverse of the slider actions: the controller's values go into the sliders and
        // labels, and nothing is written back to the audio side or the defaults.
        shresholdSlider->setValue(audio.Threshold());
        double p = double(shresholdSlider->value()) * 100 / shresholdSlider->maximumValue();
        // Values from 99.9 up are shown as 100, since plain truncation would turn a tiny rounding
        // error into 99.
        int shown = p < 99.9 ? int(p) : 100;
        write(thresholdValueLable, shown == 0 ? fnd::localized("none") : percent(shown), panel_color_ipad,
              ruleA(*this));
    }
    if (gainSlider) {
        float max = gainSlider->maximumValue();
        if (audio::AudioSession::shared().isInputGainSettable()) {
            // The position comes from the defaults, where gainUP left it, and not from the
            // session; the session's gain is not changed here.
            float stored = fnd::UserDefaults::standard().floatForKey("gainSettableLevel");
            gainSlider->setValue(stored);
            write(recordGainValueLable, percent(gainPercent(stored, max)), panel_color_ipad, ruleA(*this));
        } else {
            float gain = audio.gain();
            gainSlider->setValue(gain);
            write(recordGainValueLable, gain == gainSlider->minimumValue() ? fnd::localized("auto")
                                                                           : percent(gainPercent(gain, max)),
                  panel_color_ipad, ruleA(*this));
        }
    }
    // The threshold can be moved only while voice activation is on.
    if (shresholdSlider)
        shresholdSlider->setEnabled(audio.isSmartPause());
}

void C::updatePlayingControls()
{
    auto& audio = getAudioController();
    float volume = audio.volume();
    // Adds the 1 that volumeSliderAction subtracts: a volume of 0.75 puts the slider at 1.75. The
    // label is written even when there is no slider.
    if (volumeSlider)
        volumeSlider->setValue(volume + 1);
    write(volumeValueLable, percent(int(volume * 100)), panel_color_iphone, ruleB(*this));
    float pan = audio.pan();
    if (panSlider)
        panSlider->setValue(pan);
    write(panValueLable, fnd::stringWithFormat("%d", int(pan * 100)), panel_color_iphone, ruleB(*this));
}

// --- Voice activation ---------------------------------------------------------------------------------------------

namespace {

void switchVoiceActivation(C& s, bool fromSwitch)
{
    auto& audio = C::getAudioController();
    // The new state is the opposite of the controller's, not the position of the switch. Both the
    // button and the switch thus toggle the same single state.
    bool on = !audio.isSmartPause();
    if (s.shresholdSlider)
        s.shresholdSlider->setEnabled(on);
    if (s.thresholdValueLable)
        s.thresholdValueLable->setEnabled(on);
    audio.setIsSmartPause(on);
    if (s.recordButton)
        s.recordButton->setImage(ui::Image::named(C::stateImageName(on ? "record_smart" : "record")));
    // After a toggle by the switch on a phone, the switch is set to the real new state, in case
    // the two had differed.
    if (fromSwitch && !ui::isPad() && s.thresholdSwitch)
        s.thresholdSwitch->setOn(on);
    // On: closed until the recording meter's next loud decision opens it.
    s.setPauseRecordingSmartState(on);
    fnd::UserDefaults::standard().setBool("isSmartPause", on);
}

}

void C::thresholdButtonAction(ui::Control*)
{
    switchVoiceActivation(*this, false);
}

void C::thresholdSwitchAction(ui::Control*)
{
    switchVoiceActivation(*this, true);
}

void C::setPauseRecordingSmartState(bool silence)
{
    // The controller is told first and in every case; a missing indicator only ends the part that
    // concerns the display.
    getAudioController().setPauseRecordingSmartState(silence);
    if (!playRecPauseInd)
        return;
    // Opening shows the indicator in any audio state, but closing hides it only during a
    // recording, so that it is not taken away from playback.
    if (!silence)
        playRecPauseInd->setHidden(false);
    else if (eAudioState() == kAudioRecording)
        playRecPauseInd->setHidden(true);
}

// --- Advanced mode and the meters ---------------------------------------------------------------------------------

void C::updateAdvancedMode()
{
    // The flag has to be up to date before the calls below, because resize picks the plain or
    // extended layout by it.
    bool stored = fnd::UserDefaults::standard().boolForKey("isAdvancedMode");
    if (stored != isAdvancedMode)
        isAdvancedMode = stored;
    initNewDes();
    resize();
    setStopState();
}

bool C::meterIsBookmarkScreen() const
{
    // Goes by the runtime class name, so renaming that class would change the answer, and with it
    // the alignment of the pan and volume labels.
    return className() == std::string("BookmarkViewController");
}

double C::meterScreenHeight() const
{
    return ui::Screen::main().bounds().height();
}

bool C::isSmartPause() const
{
    // Asked of the controller every time, not kept in the screen, so the meters see a toggle at
    // once.
    return getAudioController().isSmartPause();
}

float C::Threshold() const
{
    return getAudioController().Threshold();
}
