// The iPhone layouts: resize, setLayoutIphonePortrate, setLayoutIphoneLandscape, setLayoutIphonePortrateExtended,
// setLayoutIphoneLandscapeExtended, the format line of the extended layouts, and resizeBookmarkIphone.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;

// What every layout reads afresh: the screen, the view, the bars and the audio state.
struct Geometry {
    double W = 0, H = 0;       // screen bounds in the current orientation
    double VW = 0, VH = 0, VY = 0;
    int S = 0;                 // status bar thickness, 0 while hidden
    int N = 0;                 // navigation bar height
    // May be negative on a screen shorter than 320 (landscape) or 480 (portrait) points. A
    // 568-point portrait screen gives 88, and most vertical positions are shifted down by it.
    int h = 0;                 // extra height over the smallest screen
    int T = 0, z = 0;          // landscape: S or 20, and 20 while the status bar is hidden
    // The layouts only ask whether the audio state is zero or not: it decides which vertical
    // origin D they use and how the list is placed.
    int A = 0;
};

Geometry measure(C& screen, bool landscape)
{
    // Everything is read anew on each call because bars, bounds and audio state can change between
    // two layouts. Without a view or a navigation controller the matching fields stay 0 and the
    // layouts go on with those zeros.
    Geometry g;
    ui::Rect bounds = ui::Screen::main().bounds();
    g.W = bounds.width();
    g.H = bounds.height();
    if (auto* v = screen.view()) {
        g.VW = v->frame().width();
        g.VH = v->frame().height();
        g.VY = v->frame().y();
    }
    auto& app = ui::Application::shared();
    ui::Rect bar = app.statusBarFrame();
    // The smaller side is the thickness whichever way round the frame is reported: 20 by 320 and
    // 320 by 20 both give 20.
    g.S = app.isStatusBarHidden() ? 0 : int(std::min(bar.width(), bar.height()));
    if (auto* nav = screen.navigationController())
        g.N = int(nav->navigationBar().frame().height());
    g.h = int(g.H - (landscape ? 320 : 480));
    // T and z complement each other: with a visible 20-point bar they are 20 and 0, with a hidden
    // bar 20 and 20. The landscape layouts use T while the audio state is non-zero, and z
    // otherwise.
    g.T = g.S == 0 ? 20 : g.S;
    g.z = g.S == 0 ? 20 : 0;
    g.A = C::getAudioController().eAudioState();
    return g;
}

template <typename V>
void place(std::shared_ptr<V> const& v, double x, double y, double w, double h)
{
    // Controls that do not exist are skipped, so a layout can name all of its controls without
    // checking them one by one.
    if (v)
        v->setFrame({ x, y, w, h });
}

template <typename V>
void align(std::shared_ptr<V> const& label, ui::TextAlignment a)
{
    if (label)
        label->setTextAlignment(a);
}

double widthOr(std::shared_ptr<ui::Button> const& b, double standard)
{
    // A button that is missing or has not had a size yet counts with its standard width, so that
    // the gap computed from it does not come out too large.
    return b && b->frame().width() > 0 ? b->frame().width() : standard;
}

}

// The five slots: prev; play and pause playback; record, speed and pause recording (70 points); stop; next.
static void placeButtonRow(C& s, double m, double G, double ySmall, double yBig, double yPrev)
{
    // m is the left margin and G the gap between slots. Each x is the margin plus the widths and
    // gaps before it, so the row ends at m + 4G + 290. With m = 3 and G = 6 that is 317, which
    // leaves 3 points on a 320-point screen.
    place(s.prevButton, m, yPrev, 55, 55);
    for (auto* b : { &s.playButton, &s.pausePlayButton })
        place(*b, G + 55 + m, ySmall, 55, 55);
    for (auto* b : { &s.recordButton, &s.speedButton, &s.pauseRecordButton })
        place(*b, 2 * G + 110 + m, yBig, 70, 70);
    place(s.stopButton, 3 * G + 180 + m, ySmall, 55, 55);
    place(s.nextButton, 4 * G + 235 + m, ySmall, 55, 55);
}

static void writeFormatLine(C& screen, bool single);

void C::resize()
{
    // In edit mode every frame and the format line stay as they are; a rotation during editing is
    // not laid out here.
    if (editMode)
        return;
    auto orientation = ui::Application::shared().statusBarOrientation();
    // Stays false for the two plain layouts, which position infoTrack but leave its text alone.
    bool extended = false;
    if (ui::isLandscape(orientation)) {
        if (isAdvancedMode)
            setLayoutIphoneLandscapeExtended(), extended = true;
        else
            setLayoutIphoneLandscape();
    } else if (orientation == ui::InterfaceOrientation::Portrait
               || orientation == ui::InterfaceOrientation::PortraitUpsideDown) {
        if (isAdvancedMode)
            setLayoutIphonePortrateExtended(), extended = true;
        else
            setLayoutIphonePortrate();
    } else {
        extended = true;   // no layout: the format line is still written
    }
    // Must follow the layout: the extended layouts set isShowingLandscapeView, and that flag
    // decides whether the line is split over two labels. With no layout for the orientation, the
    // flag still holds its earlier value.
    if (extended)
        writeFormatLine(*this, false);
}

// The format line of the advanced layouts; `single` puts the whole line into infoTrack (the bookmarks screen has
// no landscape line). Nothing while the previous audio state is 0.
static void writeFormatLine(C& screen, bool single)
{
    auto& infoTrack = screen.infoTrack;
    auto& infoTrackLandsacape = screen.infoTrackLandsacape;
    if (!infoTrack)
        return;
    auto& audio = C::getAudioController();
    std::int32_t previous = audio.ePreviousAudioState();
    if (previous == 0)
        return;
    // In the previous states 1 and 3 the bit rate is divided down, 128000 becoming 128; in the
    // other states the number is shown as the controller gives it.
    int k = (previous == 1 || previous == 3) ? audio.bitrate() / 1000 : audio.bitrate();
    // Whole kilohertz only: 44100 is shown as 44.
    int s = int(audio.mSampleRate()) / 1000;
    auto c = audio.mChannelsPerFrame();
    std::string x = audio.eRecFormat() == 2 ? "wav" : audio.eRecFormat() == 3 ? "mp3" : "";
    // The mono or stereo word and the format name appear only for one or two channels. With any
    // other count the text ends at "kHz", which the splitting below has to allow for.
    std::string text = (c == 1 || c == 2)
        ? fnd::stringWithFormat("%d kbps %d kHz %@ %@", k, s, fnd::localized(c == 1 ? "mono" : "stereo"), x)
        : fnd::stringWithFormat("%d kbps %d kHz", k, s);
    // The finished text is cut up again so that numbers and units can have different colours. For
    // "128 kbps 44 kHz stereo mp3", kbps is 3 and khz is 11, so a is "128", b is the 2 characters
    // from 9, "44", and r starts at 16, "stereo mp3". Changing the spacing in the format strings
    // means changing the offsets 6 and 5 here.
    std::size_t kbps = text.find(" kbps ");
    std::string a = text.substr(0, kbps);
    std::size_t khz = text.find(" kHz", kbps);
    std::string b = text.substr(kbps + 6, khz - kbps - 6);
    // When the text ends at "kHz", khz + 5 is one past its size and substr would throw, so r is
    // left empty.
    std::string r = khz + 5 <= text.size() ? text.substr(khz + 5) : "";
    ui::Color value = screen.panel_color_iphone, unit = screen.panel_info_static_text_iphone;
    std::string const font = "ArialRoundedMTBold";
    // In portrait and on the bookmarks screen all five parts go to infoTrack; in the advanced
    // landscape layout r moves to the second label, infoTrackLandsacape.
    if (single || !screen.isShowingLandscapeView) {
        C::setMultiColorAndFontText(text, { a, "kbps", b, "kHz", r }, *infoTrack, { font, font, font, font, font },
                                 { value, unit, value, unit, value }, -1);
    } else if (screen.isAdvancedMode) {
        if (infoTrackLandsacape)
            infoTrackLandsacape->setAlpha(1);
        C::setMultiColorAndFontText(text, { a, "kbps", b, "kHz" }, *infoTrack, { font, font, font, font },
                                 { value, unit, value, unit }, -1);
        if (infoTrackLandsacape)
            C::setMultiColorAndFontText(r, { r }, *infoTrackLandsacape, { font }, { value }, -1);
    } else {
        // Reached only from resize with an orientation that has no layout, when the landscape flag
        // is still set but the advanced mode is off: the line is emptied.
        C::setMultiColorAndFontText("", {}, *infoTrack, {}, {}, -1);
    }
}

void C::setLayoutIphonePortrate()
{
    Geometry g = measure(*this, false);
    align(remainSpaseText, ui::TextAlignment::Center);
    align(songLable, ui::TextAlignment::Center);
    align(currentTime, ui::TextAlignment::Right);
    align(infoTrack, ui::TextAlignment::Left);
    // D is the origin for everything below the list. In state 0 the navigation bar's height is
    // taken off, and so is whatever distance the view starts below the two bars. With h = 88, S =
    // 20, N = 44 and VY = 64 the excess is 0 and D is 44; in a non-zero state D is 108.
    double D = g.A != 0 ? g.S + g.h : g.h - g.N - std::max(0.0, g.VY - g.N - g.S);
    // Both branches put the lower edge of the list at D + 264, 12 points above the song name. A
    // change to one height has to be made in the other and in D as well.
    if (g.A != 0)
        place(listView, 0, g.S, g.W, g.h + 264);
    else
        place(listView, 0, 0, g.W, D + 264);
    // 296 is four buttons of 55, one of 70 and a margin of 3 on each side. At a width of 320 the
    // gap is 6, and wider screens only widen the gaps.
    placeButtonRow(*this, 3, (g.W - 296) / 4, D + 313, D + 309, D + 313);
    place(songLable, 5, D + 276, g.W - 10, 22);
    place(infoTrack, 3, D + 375, 200, 24);
    place(currentTime, g.W - 209, D + 391, 201, 22);
    place(playRecPauseInd, 3, D + 396, 20, 20);
    place(indHowToPlay, 27, D + 396, 20, 20);
    place(levelPlay, 3, D + 430, g.W - 6, 20);
    place(levelRecord, 3, D + 430, g.W - 6, 20);
    place(remainSpaseText, 3, D + 438, g.W - 6, 23);
    place(progressBar2, 3, D + 442, g.W - 6, 18);
}

void C::setLayoutIphoneLandscape()
{
    Geometry g = measure(*this, true);
    align(remainSpaseText, ui::TextAlignment::Center);
    align(songLable, ui::TextAlignment::Center);
    align(currentTime, ui::TextAlignment::Right);
    align(infoTrack, ui::TextAlignment::Left);
    // How far the two bars reach below the top of the view: with N = 32 and T = 20, a view at 0
    // gives 52 and a view at 52 gives 0. It is not counted while the status bar is hidden, where z
    // takes its place.
    int e = g.S != 0 ? std::max(0, int(g.N + g.T - g.VY)) : 0;
    double D = g.A != 0 ? g.T + g.h : g.z + e + g.h - g.N;
    if (listView) {
        ui::Rect f = listView->frame();
        if (g.A != 0) {
            // The new y is computed from the present one, so a list already at 0 must not be moved
            // up again; otherwise each further layout with a hidden status bar would push it 20
            // points higher.
            double zp = f.y() == 0 ? 0 : g.z;
            listView->setFrame({ f.x(), f.y() - zp, g.W, g.N + g.h + zp + 88 });
        } else {
            // In state 0 the y is set outright. The height is D + N + 88, since D has N subtracted
            // and the list does not.
            listView->setFrame({ f.x(), 0, g.W, double(g.z + e + g.h + 88) });
        }
    }
    // The extended landscape layout stands the meters upright, so they have to be laid flat again
    // before they get a wide frame.
    if (levelPlay)
        levelPlay->setVertical(false);
    if (levelRecord)
        levelRecord->setVertical(false);
    double listWidth = listView ? listView->frame().width() : g.W;
    // Taken after the list has its new width. With the standard sizes and a width of 480 this is
    // (480 - 296) / 4 = 46; truncation keeps the gaps on whole points, and the points left over
    // stay at the right end.
    double G = std::trunc((listWidth - (4 * widthOr(prevButton, 55) + 6 + widthOr(recordButton, 70))) / 4);
    placeButtonRow(*this, 3, G, D + 157, D + 157, D + 155);
    place(songLable, 5, D + 128, g.W - 10, 22);
    place(infoTrack, 3, D + 215, g.W - 6, 20);
    place(currentTime, g.W - 369, D + 231, 361, 22);
    place(playRecPauseInd, 3, D + 236, 20, 20);
    place(indHowToPlay, 27, D + 236, 20, 20);
    place(levelPlay, 3, D + 270, g.W - 6, 20);
    place(levelRecord, 3, D + 270, g.W - 6, 20);
    place(remainSpaseText, 3, D + 278, g.W - 6, 23);
    place(progressBar2, 3, D + 282, g.W - 6, 18);
}

// The end of both extended layouts: the voice-activation state on the threshold controls and the record button.
static void refreshVoiceActivation(C& s)
{
    // The sliders and their labels are first filled from the audio controller; the
    // voice-activation state is then applied on top. The layouts call this last, when the frames
    // and isShowingLandscapeView are already settled, because the label alignment and the image
    // name depend on that flag.
    s.updatePlayingControls();
    s.updateRecordingControls();
    bool v = C::getAudioController().isSmartPause();
    if (s.shresholdSlider)
        s.shresholdSlider->setEnabled(v);
    if (s.thresholdValueLable)
        s.thresholdValueLable->setEnabled(v);
    if (s.recordButton) {
        bool padNames = ui::isPad() && s.isShowingLandscapeView;
        // The name is built from three choices: smart or not, pad in landscape or not, and skin 1
        // or another. Voice activation on a phone with skin 1 gives "record_smart1.png".
        std::string base = std::string(v ? "record_smart" : "record") + (padNames ? "_ipad" : "");
        s.recordButton->setImage(ui::Image::named(base + (skin_number == 1 ? "1.png" : ".png")));
    }
    if (s.thresholdSwitch)
        s.thresholdSwitch->setOn(v);
    // Puts the recording gate back to its starting position for this state: closed with voice
    // activation on, open with it off. It also updates the indicator, so a layout during a
    // recording can hide it.
    s.setPauseRecordingSmartState(v);
    if (s.levelPlay)
        s.levelPlay->InvalidateAll();
    if (s.levelRecord)
        s.levelRecord->InvalidateAll();
}

void C::setLayoutIphonePortrateExtended()
{
    // Set before anything else, since the labels' alignment, the record image and the format line
    // written after this layout all read it.
    isShowingLandscapeView = false;
    Geometry g = measure(*this, false);
    align(remainSpaseText, ui::TextAlignment::Left);
    align(songLable, ui::TextAlignment::Left);
    align(infoTrack, ui::TextAlignment::Left);
    align(currentTime, ui::TextAlignment::Right);
    // Unlike in the plain portrait layout, N is added in a non-zero state and not subtracted in
    // state 0. With S = 20, N = 44 and h = 88, D is 152 and the list ends at D + 174 = 326, just
    // above the song name.
    double D = g.A != 0 ? g.S + g.N + g.h : g.h - std::max(0.0, g.VY - g.N - g.S);
    // The landscape layout leaves the sliders turned by a quarter. The turn has to be undone
    // before the frames are set below, because a turned view would not take its size from them.
    for (auto* slider : { &panSlider, &volumeSlider, &gainSlider, &shresholdSlider })
        if (*slider)
            (*slider)->setTransform(ui::AffineTransform::identity());
    if (g.A != 0)
        place(listView, 0, g.S, g.W, g.h + g.N + 174);
    else if (listView)
        listView->setFrame({ listView->frame().x(), 0, g.W, D + 174 });
    if (levelPlay)
        levelPlay->setVertical(false);
    if (levelRecord)
        levelRecord->setVertical(false);
    placeButtonRow(*this, 3, std::trunc((g.W - 296) / 4), D + 325, D + 323, D + 325);

    place(songLable, g.A != 0 ? 9 : 5, D + 178, g.W - 10, 22);
    place(currentTime, 5, D + 204, g.A != 0 ? g.W - 33 : g.W - 37, 22);
    place(levelPlay, 3, D + 227, g.W - 6, 20);
    place(levelRecord, 3, D + 227, g.W - 6, 20);
    place(playRecPauseInd, g.W - 23, D + 249, 20, 20);
    // Pan and threshold share one place, and so do volume and gain below, with their labels and
    // icons. Only one set can sensibly be visible at a time; this layout moves them all and does
    // not touch their visibility.
    place(panSlider, 26, D + 249, 190, 30);
    place(shresholdSlider, 26, D + 249, 190, 30);
    place(panValueLable, 220, D + 253, 50, 21);
    place(thresholdValueLable, 220, D + 253, 50, 21);
    place(panIcon, 4, D + 256, 24, 16);
    place(thresholdIcon, 4, D + 256, 24, 16);
    place(volumeSlider, 26, D + 279, 190, 30);
    place(gainSlider, 26, D + 279, 190, 30);
    if (thresholdSwitch) {
        ui::Rect f = thresholdSwitch->frame();
        // The switch keeps its own size; only its position is set, 3 points from the right edge
        // whatever its width is.
        thresholdSwitch->setFrame({ g.W - f.width() - 3, D + 279, f.width(), f.height() });
    }
    place(volumeValueLable, 220, D + 283, 50, 21);
    place(recordGainValueLable, 220, D + 283, 50, 21);
    place(indHowToPlay, g.W - 27, D + 285, 20, 20);
    place(volumeIcon, 4, D + 286, 24, 16);
    place(gainIcon, 4, D + 286, 24, 16);
    place(infoTrack, 4, D + 303, 200, 20);
    place(remainSpaseText, 3, D + 394, g.W - 6, 23);
    // Taking N off brings the bar to the same height as in the plain portrait layout, whose D
    // lacks this N in both states. With S = 20 and h = 88 in a non-zero state it lies at 550 and
    // ends at 568, the bottom of the screen.
    place(progressBar2, 3, D - g.N + 442, g.W - 6, 18);
    refreshVoiceActivation(*this);
}

void C::setLayoutIphoneLandscapeExtended()
{
    isShowingLandscapeView = true;
    Geometry g = measure(*this, true);
    align(currentTime, ui::TextAlignment::Right);
    align(songLable, ui::TextAlignment::Left);
    int e = g.S != 0 ? std::max(0, int(g.N + g.T - g.VY)) : 0;
    double D = g.A != 0 ? g.T + g.h : g.z + e + g.h - g.N;
    // The list gets the width of the view less a column of 129 points at the right, which holds
    // the meters, the upright sliders and the format line.
    double R = g.VW - 129;
    if (listView) {
        ui::Rect f = listView->frame();
        if (g.A != 0) {
            double zp = f.y() == 0 ? 0 : g.z;
            listView->setFrame({ f.x(), f.y() - zp, R, g.h + g.N + 132 + zp });
        } else {
            listView->setFrame({ f.x(), 0, R, double(g.z + e + g.h + 132) });
        }
    }
    // Read back after the change, since the buttons, names and format line take their positions
    // from the list as it now stands. Without a list the intended width R is used and the height
    // counts as 0.
    ui::Rect list = listView ? listView->frame() : ui::Rect { 0, 0, R, 0 };
    double L = list.width(), Y = list.y();

    // This is the height from before infoTrack is placed below. Once a layout has made it 20, the
    // playing indicator lies at T + 54 in a non-zero state.
    double k = infoTrack ? infoTrack->frame().height() : 0;
    if (g.A != 0) {
        place(infoTrack, L + 11, Y, g.VW - L - 4, 20);
        place(infoTrackLandsacape, L + 11, Y + 24, g.VW - L - 14, 20);
        place(playRecPauseInd, L + 11, g.T + k + 34, 20, 20);
        place(indHowToPlay, L + 35, g.T + k + 35, 20, 20);
    } else {
        // In state 0 the positions in the right column are raised by the navigation bar's height,
        // as D is for the part below the list.
        place(infoTrack, L + 11, Y - g.N, g.VW - L - 4, 20);
        place(infoTrackLandsacape, L + 11, Y - g.N + 24, g.VW - L - 4, 20);
        place(playRecPauseInd, L + 11, k + 34 - g.N, 20, 20);
        place(indHowToPlay, L + 35, k + 35 - g.N, 20, 20);
    }

    place(progressBar2, 8, D + 282, L - 8, 18);
    double progressY = D + 282;
    // The same sum as in the plain landscape layout, but within the list's width and with 8 points
    // of margin. For L = 351 it is 53 / 4, truncated to 13, and the Next button ends at 350.
    double G = std::trunc((L - (4 * widthOr(prevButton, 55) + 8 + widthOr(recordButton, 70))) / 4);
    // All five slots share one top edge 70 points above the progress bar, so the 70-point record
    // button ends exactly where the bar begins.
    placeButtonRow(*this, 8, G, progressY - 70, progressY - 70, progressY - 70);

    double nameY = list.height();
    // On a narrow screen the time goes under the song name, 19 points lower. From 500 points on
    // they share a line: for L = 439 the name ends at 227.5 and the time runs from 239.5 to 407.
    if (g.W < 500) {
        place(songLable, 8, nameY, L - 8, 22);
        place(currentTime, 8, nameY + 22 - 3, L - 40, 22);
    } else {
        place(songLable, 8, nameY, L / 2, 22);
        if (songLable)
            songLable->setBackgroundColor(ui::Color::clearColor());
        place(currentTime, L / 2 + 20, nameY, L / 2 - 52, 22);
    }
    place(remainSpaseText, 8, g.VH - 23, 280, 23);

    if (levelPlay)
        levelPlay->setVertical(true);
    if (levelRecord)
        levelRecord->setVertical(true);
    // The meters stand on the bottom edge of the view; the sliders below start from the same top
    // edge, VH - 218.
    place(levelPlay, g.VW - 117, g.VH - 218, 20, 218);
    place(levelRecord, g.VW - 117, g.VH - 218, 20, 218);

    // A turned view keeps its bounds when its frame is set: the slider gets its length along its own axis and
    // its centre, so that the turned frame is the column's.
    auto turned = ui::AffineTransform::rotation(-std::numbers::pi / 2);
    auto standUp = [&](std::shared_ptr<ui::Slider> const& slider, double x) {
        if (!slider)
            return;
        // The turn comes first, then the length as bounds width, then the centre. The turned frame
        // is 30 wide and 156 high, from x to x + 30 and from VH - 218 to VH - 62. The negative
        // angle puts the slider's maximum at the top.
        slider->setTransform(turned);
        slider->setBounds({ 0, 0, 156, 30 });
        slider->setCenter({ x + 15, g.VH - 218 + 78 });
    };
    standUp(panSlider, g.VW - 74);
    standUp(shresholdSlider, g.VW - 74);
    standUp(volumeSlider, g.VW - 34);
    standUp(gainSlider, g.VW - 34);
    struct Pair { std::shared_ptr<ui::Slider> const& slider; std::shared_ptr<ui::Label> const& label;
                  std::shared_ptr<ui::ImageView> const& icon; };
    for (auto const& [slider, label, icon] : std::initializer_list<Pair> {
             { panSlider, panValueLable, panIcon }, { shresholdSlider, thresholdValueLable, thresholdIcon },
             { volumeSlider, volumeValueLable, volumeIcon }, { gainSlider, recordGainValueLable, gainIcon } }) {
        if (!slider)
            continue;
        // For a turned slider frame() gives the upright box, so this must run after standUp. The
        // label is centred on the box and ends 2 points above it, and the icon starts 2 points
        // below it.
        ui::Rect f = slider->frame();
        double mid = f.x() + f.width() / 2;
        place(label, mid - 25, f.y() - 23, 50, 21);
        place(icon, mid - 12, f.y() + f.height() + 2, 24, 16);
    }
    if (thresholdSwitch) {
        ui::Rect f = thresholdSwitch->frame();
        // The icons above end at VH - 44, which leaves 4 points between them and the switch.
        thresholdSwitch->setFrame({ g.VW - 84, g.VH - 40, f.width(), f.height() });
    }
    refreshVoiceActivation(*this);
}

// --- The bookmarks screen on the phone ---------------------------------------------------------------------------

// The bookmarks screen's add-bookmark button in the plain layouts: in the place of the main screen's Next.
static void placeAddBookmarkAtNext(C& s)
{
    // Must be called after a plain layout, since the height is copied from the Stop button it has
    // just placed. W - 58 is the button's 55 points plus the margin of 3: 262 at a width of 320,
    // which is where the row puts Next.
    if (!s.addBookmarkButton || !s.stopButton)
        return;
    double const W = ui::Screen::main().bounds().width();
    s.addBookmarkButton->setFrame({ W - 58, s.stopButton->frame().y(), 55, 55 });
}

void C::resizeBookmarkIphone()
{
    // There is no test for edit mode here, unlike in resize. In an orientation without a layout
    // nothing is moved and only the format line is written.
    auto orientation = ui::Application::shared().statusBarOrientation();
    bool const landscape = ui::isLandscape(orientation);
    bool const portrait = orientation == ui::InterfaceOrientation::Portrait
        || orientation == ui::InterfaceOrientation::PortraitUpsideDown;
    if (landscape) {
        // These alignments last only in advanced mode; the plain layout called below sets its own.
        align(songLable, ui::TextAlignment::Left);
        align(currentTime, ui::TextAlignment::Right);
        align(infoTrack, ui::TextAlignment::Right);
        if (!isAdvancedMode) {
            setLayoutIphoneLandscape();
            placeAddBookmarkAtNext(*this);
            return;
        }
        isShowingLandscapeView = true;
        Geometry g = measure(*this, true);
        // The widths come from the landscape width, so that the controls fit the shorter screens too. The
        // buttons (add bookmark first) and the indicator share the left part evenly, the level sliders take the
        // right part, so that the two never overlap.
        double const W = g.W;
        double const sliderBlock = std::max(200.0, std::trunc(0.42 * W));
        double const L = W - sliderBlock;
        // 255 is the sum of the five items, 55 + 55 + 70 + 55 + 20, with a gap on either side of
        // each, six in all. For W = 480 the slider block is 201, L is 279 and q is 4; the
        // indicator then ends at 5q + 255 = 275, one gap before L.
        double const q = (L - 255) / 6;
        if (listView) {
            ui::Rect f = listView->frame();
            // Only the height changes. It is also the y of the song name and time below, so the
            // 138 fixes those as well.
            listView->setFrame({ f.x(), f.y(), f.width(), 138 });
        }
        ui::Rect list = listView ? listView->frame() : ui::Rect { 0, 0, W, 138 };
        place(addBookmarkButton, q, 165, 55, 55);
        for (auto* b : { &playButton, &pausePlayButton })
            place(*b, 2 * q + 55, 165, 55, 55);
        place(speedButton, 3 * q + 110, 161, 70, 70);
        place(stopButton, 4 * q + 180, 165, 55, 55);
        place(playRecPauseInd, 5 * q + 235, 182, 20, 20);
        place(songLable, 5, list.height(), W / 2 - 5, 22);
        place(currentTime, W / 2 + 8, list.height(), W / 2 - 24, 20);
        place(progressBar2, 3, 282 - g.N, list.width() - 6, 18);
        place(levelPlay, 3, 282 - g.N - 18, W - 6, 20);
        if (levelPlay)
            levelPlay->setVertical(false);
        // Leaves 30 points at the left for the icon and 60 at the right for the value label. For W
        // = 480 the slider runs from 309 to 420 and the label from 422 to 472.
        double const sliderX = L + 30, sliderW = W - 60 - sliderX;
        place(panSlider, sliderX, 170, sliderW, 30);
        place(volumeSlider, sliderX, 200, sliderW, 30);
        place(panValueLable, sliderX + sliderW + 2, 170, 50, 21);
        place(volumeValueLable, sliderX + sliderW + 2, 200, 50, 21);
        place(panIcon, sliderX - 26, 176, 24, 16);
        place(volumeIcon, sliderX - 26, 206, 24, 16);
        place(infoTrack, sliderX - 26, list.height() + 14, W - 8 - (sliderX - 26), 20);

        // Here the sliders drive the audio: their present values are applied to the controller and
        // shown again. They must therefore already hold the right values when this layout runs.
        // The null control does no harm, as the action ignores its argument.
        volumeSliderAction(nullptr);
        if (panSlider) {
            // Pan is set directly and not through panSiderAction, which would snap a value near
            // the centre to 0. A pan of 0.25 is shown as 25.
            getAudioController().setPan(panSlider->value());
            if (panValueLable) {
                std::string text = fnd::stringWithFormat("%d", int(panSlider->value() * 100));
                setMultiColorAndFontText(text, { text }, *panValueLable, { "ArialRoundedMTBold" },
                                         { panel_color_ipad }, -1);
            }
        }
        if (levelPlay)
            levelPlay->InvalidateAll();
    } else if (portrait) {
        if (!isAdvancedMode) {
            setLayoutIphonePortrate();
            placeAddBookmarkAtNext(*this);
            return;
        }
        align(songLable, ui::TextAlignment::Left);
        align(infoTrack, ui::TextAlignment::Left);
        align(currentTime, ui::TextAlignment::Center);
        isShowingLandscapeView = false;
        if (levelPlay)
            levelPlay->setVertical(false);
        Geometry g = measure(*this, false);
        // Only the extra height is used as origin here; neither the status bar nor the audio state
        // shifts the controls, and N counts for the progress bar alone.
        double const h = g.h;
        // The table's 320-point widths stretch with wider screens.
        double const W = g.W;
        place(songLable, 5, h + 178, W - 10, 22);
        place(currentTime, 5, h + 204, W - 10, 22);
        place(levelPlay, 3, h + 227, W - 6, 20);
        place(panSlider, 26, h + 249, 220, 30);
        place(panValueLable, 250, h + 253, 50, 21);
        place(panIcon, 4, h + 256, 24, 16);
        place(playRecPauseInd, 295, h + 269, 20, 20);
        place(indHowToPlay, 315, h + 269, 20, 20);
        place(volumeSlider, 26, h + 279, 220, 30);
        place(volumeValueLable, 250, h + 283, 50, 21);
        place(volumeIcon, 4, h + 286, 24, 16);
        place(infoTrack, 4, h + 303, 200, 20);
        // This row has fixed x positions made for 320 points: play 63 to 118, speed 125 to 195,
        // stop 203 to 258 and add bookmark 263 to 318. It does not spread on wider screens.
        place(speedButton, 125, h + 323, 70, 70);
        for (auto* b : { &playButton, &pausePlayButton })
            place(*b, 63, h + 325, 55, 55);
        place(stopButton, 203, h + 325, 55, 55);
        place(addBookmarkButton, 263, h + 325, 55, 55);
        place(progressBar2, 3, h + 442 - g.N, W - 6, 18);
        if (listView) {
            ui::Rect f = listView->frame();
            listView->setFrame({ f.x(), f.y(), W, h + 174 });
        }
        // The opposite direction to the landscape branch: the sliders and labels are filled from
        // the audio controller.
        updatePlayingControls();
        if (levelPlay)
            levelPlay->InvalidateAll();
    }
    // The plain layouts have returned before this point, so, as in resize, they leave the text of
    // the format line alone.
    writeFormatLine(*this, true);
}
