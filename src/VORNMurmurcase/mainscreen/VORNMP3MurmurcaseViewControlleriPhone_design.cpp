// The skins: setCommonAppearances, initNewDes, initNewDesChangedSkin, stringByTruncatingStringWithFont, the
// accent colour.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include <cmath>

#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "audio/AudioSession.h"
#include "foundation/Analytics.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/UserDefaults.h"
#include "ui/Appearance.h"

// Applies the light or dark skin to the main screen and sets up its labels, meters and sliders.
// setCommonAppearances picks the accent from skin_number, keeps it in these three globals and
// derives the colour members from it. initNewDesChangedSkin then uses those members to dress the
// panel and, in advanced mode, fills the sliders from the user defaults, so the colours must be
// set first for a new skin to show. The starting values here equal the dark skin's accent.
float redText = 90, greenText = 200, blueText = 250;

// Builds the colour from the globals at each call, so a result kept by a caller does not follow a
// later change of skin.
ui::Color accentColor()
{
    return ui::Color::rgb255(redText, greenText, blueText);
}

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;

// Picks the base name by device, then the skin suffix: on a phone "stop" gives "stop1.png" with
// skin 1 and "stop.png" otherwise.
std::string transportImage(char const* phone, char const* pad)
{
    std::string name = ui::isPad() ? pad : phone;
    return name + (skin_number == 1 ? "1.png" : ".png");
}

// For images that share one name on phone and pad: "pan_face" gives "pan_face1.png" with skin 1
// and "pan_face.png" otherwise.
std::string skinned(char const* base)
{
    return std::string(base) + (skin_number == 1 ? "1.png" : ".png");
}

// Bytes of the first `units` UTF-16 units of `text`, never inside a UTF-8 sequence nor between the two halves of
// a character outside the basic plane (which counts two units).
std::size_t prefixBytesForUnits(std::string const& text, std::int64_t units)
{
    // For a one-byte letter followed by a four-byte character, a limit of 2 returns 1 byte: the
    // letter takes one unit, and the next character would bring the count to 3.
    std::size_t at = 0;
    std::int64_t counted = 0;
    while (at < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[at]);
        // The lead byte gives the length of the sequence. A byte that fits none of the patterns,
        // such as a stray continuation byte, counts as one so that the loop still advances.
        std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        // A sequence cut off by the end of the text is clamped, so the returned count does not
        // exceed the text's size.
        if (at + len > text.size())
            len = text.size() - at;
        std::int64_t width = len == 4 ? 2 : 1;
        // Stops before the character that would pass the limit, so the prefix can come out one
        // unit short of it.
        if (counted + width > units)
            break;
        counted += width;
        at += len;
    }
    return at;
}

// Counts as prefixBytesForUnits does, two units for a four-byte sequence and one for the rest, so
// that lengths computed from this result can be passed to it.
std::int64_t utf16Length(std::string const& text)
{
    std::int64_t n = 0;
    for (std::size_t at = 0; at < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[at]);
        std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        n += len == 4 ? 2 : 1;
        at += len;
    }
    return n;
}

}

void C::setCommonAppearances()
{
    // Skin 0 is the light one here; any other number gets the dark colours.
    bool dark = skin_number != 0;
    ui::Color back = dark ? ui::Color::blackColor() : ui::Color::whiteColor();
    auto* nav = navigationController();
    if (nav && nav->view())
        nav->view()->setBackgroundColor(back);
    if (view())
        view()->setBackgroundColor(back);
    // Views that have not been created are null in this list and are skipped, so the method can
    // run before the whole screen exists.
    for (ui::View* v : std::initializer_list<ui::View*> { listView.get(), songLable.get(), recordGainValueLable.get(),
                                                          infoTrackLandsacape.get(), thresholdValueLable.get(),
                                                          progressBar2.get() })
        if (v)
            v->setBackgroundColor(back);
    auto& app = ui::Application::shared();
    app.setStatusBarStyle(dark ? ui::StatusBarStyle::LightContent : ui::StatusBarStyle::Default);
    if (nav) {
        auto& bar = nav->navigationBar();
        bar.setBarStyle(dark ? ui::BarStyle::Black : ui::BarStyle::Default);
        bar.setTranslucent(false);
        bar.setTintColor(ui::Color::grayColor());
    }

    if (dark) {
        // The globals must be set before accentColor() is called below, or the members and
        // appearances would take the previous skin's accent.
        redText = 90, greenText = 200, blueText = 250;
    } else {
        redText = 0, greenText = 122, blueText = 255;
    }
    ui::Color accent = accentColor();
    // Phone and pad get the same colours; the paired members let code for either device read its
    // own name.
    levelbg_color_ipad = levelbg_color_iphone = ui::Color::white(dark ? 0.1 : 0.9);
    panel_color_ipad = panel_color_iphone = accent;
    recording_color_ipad = recording_color_iphone = ui::Color::redColor();
    playing_color_ipad = playing_color_iphone = accent;
    highlighted_color_ipad = highlighted_color_iphone = dark ? ui::Color::whiteColor() : ui::Color::blackColor();
    track_color_ipad = track_color_iphone = dark ? ui::Color::white(0.8) : ui::Color::blackColor();
    time_color_ipad = time_color_iphone = dark ? ui::Color::white(0.8) : ui::Color::blackColor();
    time_color_bookmark_iphone = ui::Color::white(0.4);
    date_color_ipad = date_color_iphone = ui::Color::white(0.4);
    panel_info_static_text_ipad = panel_info_static_text_iphone = ui::Color::white(0.4);

    auto& look = ui::Appearance::shared();
    ui::Color blueish = ui::Color::rgb255(90, 200, 250);
    if (dark) {
        look.tabBar.tintColor = accent;
        look.tabBar.barTintColor = ui::Color::blackColor();
        look.toolbar.tintColor = blueish;
        look.barButtonItems.titleColor = blueish;
        look.switches.tintColor = ui::Color::rgb255(40, 40, 40);
    } else {
        // Removes the tint that the dark branch sets; without the reset it would remain after a
        // switch back to the light skin.
        look.tabBar.tintColor.reset();
        look.tabBar.barTintColor = ui::Color::whiteColor();
        look.toolbar.tintColor = accent;
        look.barButtonItems.titleColor = accent;
        look.switches.tintColor = ui::Color::white(0.8);
    }
    ui::Color maxTrack = dark ? ui::Color::lightGrayColor() : ui::Color::white(0.9);
    for (auto* slider : { volumeSlider.get(), gainSlider.get(), shresholdSlider.get() })
        if (slider)
            slider->setMaximumTrackTintColor(maxTrack);

    if (progressBar2)
        progressBar2->reSkin();
    // Holds the address of the button member, so the loop can test whether that button exists
    // without copying its shared_ptr into the table.
    struct Transport { std::shared_ptr<ui::Button>* button; char const* phone; char const* pad; };
    for (auto const& [button, phone, pad] : std::initializer_list<Transport> {
             { &prevButton, "prev", "prev_ipad" }, { &playButton, "play_gr", "play_ipad" },
             { &pausePlayButton, "play_pause", "pause_ipad" }, { &stopButton, "stop", "stop_ipad" },
             { &recordButton, "record", "record_ipad" }, { &pauseRecordButton, "record_pause", "record_pause_ipad" },
             { &nextButton, "next", "next_ipad" } })
        if (*button)
            (*button)->setImage(ui::Image::named(transportImage(phone, pad)));
    look.switches.onTintColor = accent;
    look.sliders.minimumTrackTintColor = accent;
    if (panSlider)
        panSlider->setMaximumTrackTintColor(accent);
    look.sliders.thumbImage = ui::Image::named(skin_number == 1 ? "thumslider1.png" : "thumslider.png");
}

// Sets up the orientation observer and then does the part that depends on the skin, which is kept
// separate so it can be repeated without touching the observer.
void C::initNewDes()
{
    // Called again at every switch of the advanced mode: one observer, however often.
    ui::Device::current().beginGeneratingDeviceOrientationNotifications();
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.removeObserver(this, ui::Device::kOrientationDidChange);
    // The handler captures the bare this pointer, so the registration must not outlive the
    // controller.
    center.addObserver(this, ui::Device::kOrientationDidChange,
                       [this](fnd::Notification const& n) { orientationChanged(n); });
    initNewDesChangedSkin();
}

// Resets the fonts, labels and meters, then either hides the slider controls or shows them with
// their saved values. The colours come from the members that setCommonAppearances fills.
void C::initNewDesChangedSkin()
{
    // An orientation that is neither landscape nor one of the two portraits leaves the earlier
    // flag in place; the flag decides the label alignment below.
    auto orientation = ui::Application::shared().statusBarOrientation();
    if (ui::isLandscape(orientation))
        isShowingLandscapeView = true;
    else if (orientation == ui::InterfaceOrientation::Portrait || orientation == ui::InterfaceOrientation::PortraitUpsideDown)
        isShowingLandscapeView = false;

    font_clock_ipone = ui::Font::monospacedDigitSystem(18);
    font_clock_ipad = ui::Font::monospacedDigitSystem(27);
    font_song_iphone = ui::Font::system(18);
    font_song_ipad = ui::Font::system(27);
    font_info_iphone = font_info_ipad = ui::Font::system(12);
    font_time_bookmark_iphone = ui::Font::monospacedDigitSystem(14);

    dressPanelLabels(panel_color_iphone, font_clock_ipone, font_song_iphone, font_info_iphone);
    if (levelRecord) {
        levelRecord->setUseGL(false);
        levelRecord->setBackgroundColor(levelbg_color_iphone);
        levelRecord->setBorderColor(ui::Color::clearColor());
        levelRecord->setHidden(true);
    }
    if (levelPlay) {
        levelPlay->setUseGL(false);
        levelPlay->setBackgroundColor(levelbg_color_iphone);
        levelPlay->setBorderColor(ui::Color::clearColor());
        levelPlay->setHidden(true);
    }
    if (infoTrack)
        infoTrack->setText("");
    if (infoTrackLandsacape)
        infoTrackLandsacape->setText("");
    if (playRecPauseInd)
        playRecPauseInd->setAlpha(0);

    // Plain pointers used within this call; entries may be null, so both loops test them.
    std::vector<ui::View*> controls { volumeIcon.get(), volumeSlider.get(), volumeValueLable.get(), panIcon.get(),
                                      panSlider.get(), panValueLable.get(), thresholdIcon.get(),
                                      thresholdValueLable.get(), shresholdSlider.get(), gainIcon.get(),
                                      gainSlider.get(), recordGainValueLable.get() };
    // Outside advanced mode the method ends here, so no saved value is read and the input gain is
    // left alone.
    if (!isAdvancedMode) {
        for (auto* v : controls)
            if (v)
                v->setHidden(true);
        if (thresholdSwitch)
            thresholdSwitch->setHidden(true);
        fnd::Analytics::logEvent("AdvancedMode Ph OFF");
        return;
    }
    fnd::Analytics::logEvent("AdvancedMode Ph ON");
    for (auto* v : controls)
        if (v)
            v->setHidden(false);
    // The code below dereferences these eight without further tests, so a single missing one ends
    // the set-up. The icons are tested one by one instead.
    if (!volumeSlider || !panSlider || !gainSlider || !shresholdSlider || !volumeValueLable || !panValueLable
        || !recordGainValueLable || !thresholdValueLable)
        return;

    auto& defaults = fnd::UserDefaults::standard();
    int alignment = isShowingLandscapeView ? 0 : -1;
    auto write = [&](ui::Label& label, std::string const& text) {
        // The whole text is passed as its own single fragment, so it gets one font and one colour
        // throughout.
        setMultiColorAndFontText(text, { text }, label, { "ArialRoundedMTBold" }, { panel_color_iphone }, alignment);
    };

    float volume = defaults.floatForKey("volume");
    // A stored 0 is taken as no setting and replaced by 1.5.
    volumeSlider->setValue(volume == 0 ? 1.5f : volume);
    // The label shows the distance from 1: a slider value of 1.5 reads 50%, 1 reads 0%, and values
    // below 1 come out negative. The percent sign is passed as an argument, so it is not read as
    // part of the format.
    write(*volumeValueLable, fnd::stringWithFormat("%d%@", int((volumeSlider->value() - 1) * 100), "%"));
    if (volumeIcon)
        volumeIcon->setImage(ui::Image::named(skinned("volume_face")));

    float pan = defaults.floatForKey("pan");
    panSlider->setValue(pan);
    // Pan is shown as a signed number without a percent sign: 0.25 reads 25 and -0.5 reads -50.
    write(*panValueLable, fnd::stringWithFormat("%d", int(pan * 100)));
    if (panIcon)
        panIcon->setImage(ui::Image::named(skinned("pan_face")));

    auto& session = audio::AudioSession::shared();
    float maximum = gainSlider->maximumValue();
    // Works out the value's share of the maximum: 5 out of 20 gives 1 - 15 / 20 = 0.25, shown as
    // 25.
    auto percent = [&](float value) { return int(100 * (1 - (maximum - value) / maximum)); };
    // Without a settable input gain, the saved level goes to the slider and its label but is not
    // sent to the session. The two cases keep their levels under separate keys.
    if (!session.isInputGainSettable()) {
        float level = defaults.floatForKey("gainLevel");
        if (level >= 1 && level <= 20) {
            gainSlider->setValue(level);
            // The slider is read back after being set, so the lowest position shows "auto" instead
            // of a percentage.
            if (gainSlider->value() == gainSlider->minimumValue())
                write(*recordGainValueLable, fnd::localized("auto"));
            else
                write(*recordGainValueLable, fnd::stringWithFormat("%d%@", percent(gainSlider->value()), "%"));
        } else {
            gainSlider->setValue(1);
            write(*recordGainValueLable, fnd::localized("auto"));
        }
    } else {
        float level = defaults.floatForKey("gainSettableLevel");
        // A level outside 1 to 20, including 0, counts as not saved.
        if (level >= 1 && level <= 20) {
            gainSlider->setValue(level);
            // The session takes a fraction, not a slider value: level 5 with a maximum of 20 sets
            // the gain to 0.25.
            session.setInputGain(1 - (maximum - level) / maximum);
        } else {
            // With no saved level the direction is reversed: the slider takes the session's
            // present gain, scaled up to its own range, and the session is left unchanged.
            gainSlider->setValue(session.inputGain() * maximum);
        }
        write(*recordGainValueLable, fnd::stringWithFormat("%d%@", percent(gainSlider->value()), "%"));
    }
    if (gainIcon)
        gainIcon->setImage(ui::Image::named(skinned("gain_control_face")));

    float threshold = defaults.floatForKey("thresholdLevel");
    // Values of 0 or below and of 1 or above are replaced by 0.06; the label is then worked out
    // from what the slider holds.
    shresholdSlider->setValue(threshold > 0 && threshold < 1 ? threshold : 0.06f);
    int thresholdPercent = int(shresholdSlider->value() / shresholdSlider->maximumValue() * 100);
    // The percentage is cut to a whole number, so a threshold below one percent of the maximum
    // also reads "none".
    write(*thresholdValueLable, thresholdPercent == 0 ? fnd::localized("none")
                                                      : fnd::stringWithFormat("%d%@", thresholdPercent, "%"));
    if (thresholdIcon)
        thresholdIcon->setImage(ui::Image::named(skinned("voice_activation_face")));
}

// Shortens the text from its end, three units at a time, until it fits together with the
// replacement string. The line break mode is ignored, and a missing text gives a missing result.
std::optional<std::string> C::stringByTruncatingStringWithFont(ui::Font const& font, double width, ui::LineBreakMode,
                                                               std::optional<std::string> const& text,
                                                               std::string const& replString)
{
    if (!text)
        return std::nullopt;
    // The width is scaled by device: 100 allows 130 on a phone and 200 on a pad. The measured text
    // must stay strictly below that.
    double allowed = width * (ui::isPad() ? 2.0 : 1.3);
    auto measure = [&](std::string const& s) { return std::ceil(ui::TextMeasure::size(s, font).width); };
    if (measure(*text) < allowed)
        return text;
    std::int64_t length = utf16Length(*text);
    for (std::int64_t n = 1;; ++n) {
        // A text of 20 units is tried with 14, 11, 8, 5 and then 2 units kept. The next step would
        // be -1, so the replacement string is returned alone, even if it is itself too wide.
        std::int64_t keep = length - 3 - 3 * n;
        if (keep <= 0)
            return replString;
        std::string candidate = text->substr(0, prefixBytesForUnits(*text, keep)) + replString;
        if (measure(candidate) < allowed)
            return candidate;
    }
}

// Takes its colours and fonts as arguments, so it depends on no skin state of its own. Labels that
// do not exist yet are skipped.
void C::dressPanelLabels(ui::Color panel, ui::Font const& clock, ui::Font const& song, ui::Font const& info)
{
    if (currentTime) {
        currentTime->setTextColor(panel);
        currentTime->setBackgroundColor(ui::Color::clearColor());
        currentTime->setFont(clock);
    }
    if (songLable) {
        songLable->setTextColor(panel);
        songLable->setFont(song);
    }
    if (remainSpaseText) {
        remainSpaseText->setTextColor(panel);
        remainSpaseText->setFont(info);
    }
    // Replaces the solid background that setCommonAppearances gives the list, so the result
    // depends on which of the two ran last.
    if (listView)
        listView->setBackgroundColor(ui::Color::clearColor());
    if (infoTrack) {
        infoTrack->setTextColor(panel);
        infoTrack->setBackgroundColor(ui::Color::clearColor());
        infoTrack->setFont(info);
    }
}
