/*
 * Sets times by slider or by typed hours, minutes, seconds and milliseconds, in two modes: a start
 * and stop range for an edit, or the time and name of a bookmark. The sliders hold the times;
 * sliderMoved spreads a slider's value over its fields, and joinRow gathers the fields back into
 * it. The results reach the rest of the program through startEditTime and stopEditTime, or through
 * the bookmark members, followed by a notification. The controls exist only after loadView, hence
 * the null checks in methods that can run earlier.
 */
#include "VORNMurmurcase/editing/Slider/EditTimesViewController.h"

#include <cmath>
#include <optional>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/editing/Slider/TimeFields.h"
#include "VORNMurmurcase/mainscreen/PushedScreenBar.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/DateFormatter.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"
#include "foundation/UserDefaults.h"
#include "ui/Application.h"

// Shared with the rest of the program and written while the user is still editing, not just at
// Done. They are in the sliders' unit, milliseconds, and hold the values of the last screen that
// wrote them.
float startEditTime = 0;
float stopEditTime = 0;

namespace {

constexpr double kRowHeight = 31;
constexpr double kSliderHeight = 30;

ui::Color skinTextColor()
{
    // The skin's channels run from 0 to 255 and the color takes 0 to 1, so 51 becomes 0.2.
    // Dividing by 255.0 keeps the fraction, which an integer division would drop.
    return ui::Color::rgba(redText / 255.0, greenText / 255.0, blueText / 255.0, 1);
}

// The default bookmark name's clock, made once for the process.
std::string bookmarkStamp()
{
    static fnd::DateFormatter const formatter("yyyy-MM-dd-HH:mm:ss");
    return formatter.string(fnd::Date::now());
}

void setFieldText(ui::TextField* field, int value)
{
    if (field)
        field->setText(fnd::stringWithFormat("%d", value));
}

void enable(std::shared_ptr<ui::TextField> const& field, bool enabled)
{
    if (field)
        field->setEnabled(enabled);
}

}

// Range mode. The times are only stored here, because the sliders do not exist yet; viewDidLoad
// clamps them to the duration and puts them on the sliders.
EditTimesViewController::EditTimesViewController(float duration, float left, float right,
                                                 std::shared_ptr<TTrackrInfo> trackInfo)
    : leftTime(left), rightTime(right), isForBookmark(false), trInfo(std::move(trackInfo)), m_durationTime(duration)
{
    setUpBar();
}

// Bookmark mode. The default name takes its time stamp now, so it tells when the screen was made
// and not when Done was pressed. bookmarkTimeOriginal keeps the time passed in, while
// m_bookmarkTime follows the slider.
EditTimesViewController::EditTimesViewController(float duration, float time, std::string bookmarkPath)
    : isForBookmark(true), bookmarkTimeOriginal(time), m_durationTime(duration), m_bookmarkTime(time),
      m_bookmarkNameStr(fnd::localized("Bookmark_") + bookmarkStamp()), m_bookmarkFilePath(std::move(bookmarkPath))
{
    setUpBar();
}

// The observers capture this and the fields hold it as their delegate. Both ties are cut here,
// since a field or a notification that outlives the screen would otherwise call into a destroyed
// object. The fields are null when the view was never loaded.
EditTimesViewController::~EditTimesViewController()
{
    stopObserving();
    for (auto* field : { startTimeTextHH.get(), startTimeTextMM.get(), startTimeTextSEC.get(), startTimeTextMSEC.get(),
                         stopTimeTextHH.get(), stopTimeTextMM.get(), stopTimeTextSEC.get(), stopTimeTextMSEC.get(),
                         bookmarkNameText.get() })
        if (field)
            field->setDelegate(nullptr);
}

void EditTimesViewController::stopObserving()
{
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
}

// Called from the constructor bodies, after isForBookmark has been initialized, because the left
// button depends on the mode. Both kinds of left button lead to cancelButton, which tells the
// modes apart again.
void EditTimesViewController::setUpBar()
{
    if (isForBookmark) {
        tabBarItem().title = fnd::localized("Time");
        tabBarItem().image = ui::Image::named("empty_tab_bookmark1.png");
        auto back = ui::make<ui::Button>();
        back->setImage(ui::Image::named(skin_number == 1 ? "back_image1.png" : "back_image.png")
                           .withRenderingMode(ui::Image::RenderingMode::AlwaysOriginal));
        back->setAccessibilityLabel(fnd::localized("Back"));
        back->setName("timeBackButton");
        back->setFrame({ 0, 0, 32, 32 });
        back->addTarget(this, [this](ui::Control&) { cancelButton(); }, ui::TouchUpInside);
        navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(back));
    } else {
        auto cancel = std::make_shared<ui::BarButtonItem>(fnd::localized("Cancel"), ui::BarButtonItem::Style::Plain,
                                                          [this](ui::BarButtonItem&) { cancelButton(); });
        cancel->setName("timeCancelButton");
        navigationItem().setLeftBarButtonItem(cancel);
    }
    auto done = std::make_shared<ui::BarButtonItem>(fnd::localized("Done"), ui::BarButtonItem::Style::Plain,
                                                    [this](ui::BarButtonItem&) { doneButton(); });
    done->setName("timeDoneButton");
    navigationItem().setRightBarButtonItem(done);
}

// --- The view -------------------------------------------------------------------------------------------------

void EditTimesViewController::loadView()
{
    auto root = ui::make<ui::View>(ui::Screen::main().bounds());
    root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    scrollView = ui::make<ui::ScrollView>(root->bounds());
    scrollView->setName("scrollView");
    scrollView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    root->addSubview(scrollView);

    // These helpers create a control, store it in the member passed by reference, name it and add
    // it to the scroll view. Positions are left to layOut, so a new control needs a line there as
    // well.
    auto label = [this](std::shared_ptr<ui::Label>& out, char const* name) {
        out = ui::make<ui::Label>();
        out->setName(name);
        out->setFont(ui::Font::system(14));
        scrollView->addSubview(out);
    };
    auto field = [this](std::shared_ptr<ui::TextField>& out, char const* name) {
        out = ui::make<ui::TextField>();
        out->setName(name);
        out->setBorderStyle(ui::TextBorderStyle::RoundedRect);
        out->setFont(ui::Font::system(15));
        out->setTextAlignment(ui::TextAlignment::Right);
        out->setReturnKeyType(ui::ReturnKeyType::Done);
        out->setAutocorrectionType(ui::AutocorrectionType::No);
        scrollView->addSubview(out);
    };
    // The action is a member function pointer, so one helper can wire both sliders to their own
    // methods. The same form is used for the buttons below.
    auto slider = [this](std::shared_ptr<ui::Slider>& out, char const* name, void (EditTimesViewController::*action)()) {
        out = ui::make<ui::Slider>();
        out->setName(name);
        out->setAutoresizingMask(ui::FlexibleWidth);
        out->addTarget(this, [this, action](ui::Control&) { (this->*action)(); }, ui::ValueChanged);
        scrollView->addSubview(out);
    };
    auto button = [this](std::shared_ptr<ui::Button>& out, char const* name, void (EditTimesViewController::*action)()) {
        out = ui::make<ui::Button>();
        out->setName(name);
        out->addTarget(this, [this, action](ui::Control&) { (this->*action)(); }, ui::TouchUpInside);
        scrollView->addSubview(out);
    };

    label(startTimeLable, "startTimeLable");
    button(startButton, "startButton", &EditTimesViewController::bookmarkButtonStart);
    field(startTimeTextHH, "startTimeTextHH");
    label(hh, "hh");
    field(startTimeTextMM, "startTimeTextMM");
    label(mm, "mm");
    field(startTimeTextSEC, "startTimeTextSEC");
    label(sec, "sec");
    field(startTimeTextMSEC, "startTimeTextMSEC");
    label(msec, "msec");
    slider(sliderStartTime, "sliderStartTime", &EditTimesViewController::startSliderAction);
    label(del1, "del1");
    label(stopTimeLable, "stopTimeLable");
    button(stopButton, "stopButton", &EditTimesViewController::bookmarkButtonStop);
    field(stopTimeTextHH, "stopTimeTextHH");
    label(del4, "del4");
    field(stopTimeTextMM, "stopTimeTextMM");
    label(del5, "del5");
    field(stopTimeTextSEC, "stopTimeTextSEC");
    label(del6, "del6");
    field(stopTimeTextMSEC, "stopTimeTextMSEC");
    label(del7, "del7");
    slider(sliderStopTime, "sliderStopTime", &EditTimesViewController::stopSliderAction);
    label(del2, "del2");
    label(stopRecTimeLable, "stopRecTimeLable");
    label(showRecordTime, "showRecordTime");
    label(restTimeLable, "restTimeLable");
    label(del3, "del3");
    bookmarkNameText = ui::make<ui::TextField>();
    bookmarkNameText->setName("bookmarkNameText");
    bookmarkNameText->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    bookmarkNameText->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    scrollView->addSubview(bookmarkNameText);
    button(cancelButtonBookmark, "cancelButtonBookmark", &EditTimesViewController::cancelBookmarkAction);
    addBookmarkButton = ui::make<ui::Button>();
    addBookmarkButton->setName("addBookmarkButton");
    addBookmarkButton->setHidden(true);
    scrollView->addSubview(addBookmarkButton);
    // The root has to be set before layOut runs, because layOut takes its width from view().
    setView(root);
    layOut();
}

// Positions are computed from the current width, so they are worked out again whenever the view is
// laid out, for instance after a rotation.
void EditTimesViewController::viewWillLayoutSubviews()
{
    layOut();
}

// Two rows of four fields with their units, each with a title above (and the chooser button at its end) and a
// slider below; then the range length, or in bookmark mode the name field in the stop row's place.
void EditTimesViewController::layOut()
{
    double const W = view()->bounds().width();
    auto row = [W](double y, std::shared_ptr<ui::Label> const& title, std::shared_ptr<ui::Button> const& chooser,
                   std::initializer_list<std::pair<ui::TextField*, ui::Label*>> fields,
                   std::shared_ptr<ui::Slider> const& slider) {
        // The title ends at W - 54 and the chooser starts at W - 48, which leaves 6 points between
        // them.
        title->setFrame({ 10, y, W - 64, 24 });
        chooser->setFrame({ W - 48, y - 6, 36, 36 });
        double x = 10;
        // A quarter of the width less the margins, rounded down. At W = 320 a column is 75 wide:
        // the field takes 44, a gap of 2 follows, and the unit takes the last 29.
        double const each = std::floor((W - 20) / 4);
        for (auto [field, unit] : fields) {
            field->setFrame({ x, y + 30, each - 31, kRowHeight });
            unit->setFrame({ x + each - 29, y + 30, 29, kRowHeight });
            unit->setFont(ui::Font::system(11));
            x += each;
        }
        // The slider lies 8 points under the fields. For the row at y = 10 it runs from 79 to 109,
        // above the line at 118; for the row at 128 it runs from 197 to 227, above the line at
        // 236. Changing a height in the row means moving those fixed positions too.
        slider->setFrame({ 10, y + 30 + kRowHeight + 8, W - 20, kSliderHeight });
    };
    row(10, startTimeLable, startButton,
        { { startTimeTextHH.get(), hh.get() }, { startTimeTextMM.get(), mm.get() },
          { startTimeTextSEC.get(), sec.get() }, { startTimeTextMSEC.get(), msec.get() } },
        sliderStartTime);
    del1->setFrame({ 10, 118, W - 20, 1 });
    row(128, stopTimeLable, stopButton,
        { { stopTimeTextHH.get(), del4.get() }, { stopTimeTextMM.get(), del5.get() },
          { stopTimeTextSEC.get(), del6.get() }, { stopTimeTextMSEC.get(), del7.get() } },
        sliderStopTime);
    del2->setFrame({ 10, 236, W - 20, 1 });
    stopRecTimeLable->setFrame({ 10, 246, 110, 24 });
    showRecordTime->setFrame({ 120, 246, W - 130, 24 });
    restTimeLable->setFrame({ 10, 274, W - 20, 24 });
    del3->setFrame({ 10, 280, W - 20, 1 });
    bookmarkNameText->setFrame({ 10, 128, W - 20, kRowHeight });
    cancelButtonBookmark->setFrame({ 10, 172, W - 20, 36 });
    addBookmarkButton->setFrame({ 10, 216, W - 20, 36 });
    for (ui::View* v : std::initializer_list<ui::View*> { bookmarkNameText.get(), cancelButtonBookmark.get(), addBookmarkButton.get(), del1.get(), del2.get(),
                     del3.get(), stopRecTimeLable.get(), restTimeLable.get() })
        v->setAutoresizingMask(ui::FlexibleWidth);
    showRecordTime->setAutoresizingMask(ui::FlexibleWidth);
}

// Applies the skin's colors and needs the controls that loadView makes. viewDidLoad calls it once;
// only the bar is dressed again at each appearance.
void EditTimesViewController::dress()
{
    bool const dark = skin_number != 0;
    ui::Color const background = dark ? ui::Color::blackColor() : ui::Color::whiteColor();
    view()->setBackgroundColor(background);
    scrollView->setBackgroundColor(background);
    ui::Application::shared().setStatusBarStyle(dark ? ui::StatusBarStyle::LightContent : ui::StatusBarStyle::Default);
    dressPushedScreenBar(*this, dark);
    ui::Color const units = dark ? ui::Color::lightGrayColor() : ui::Color::white(0.4, 1);
    for (auto* unit : { hh.get(), mm.get(), sec.get(), msec.get(), del4.get(), del5.get(), del6.get(), del7.get() })
        unit->setTextColor(units);
    ui::Color const fields = dark ? ui::Color::lightGrayColor() : ui::Color::white(0.9);
    for (auto* f : { startTimeTextHH.get(), startTimeTextMM.get(), startTimeTextSEC.get(), startTimeTextMSEC.get(),
                     stopTimeTextHH.get(), stopTimeTextMM.get(), stopTimeTextSEC.get(), stopTimeTextMSEC.get() })
        f->setBackgroundColor(fields);
    for (auto* title : { startTimeLable.get(), stopTimeLable.get(), stopRecTimeLable.get() })
        title->setTextColor(skinTextColor());
    for (auto* line : { del1.get(), del2.get(), del3.get() })
        line->setBackgroundColor(dark ? ui::Color::darkGrayColor() : ui::Color::white(0.8));
    cancelButtonBookmark->setTitle(fnd::localized("Cancel"));
    cancelButtonBookmark->setTitleColor(skinTextColor());
    // With this off the content starts below the bar, so the first row at y = 10 is not covered by
    // it.
    setExtendsLayoutUnderBars(false);
}

void EditTimesViewController::viewDidLoad()
{
    hh->setText(fnd::localized("hourFormat"));
    del4->setText(fnd::localized("hourFormat"));
    mm->setText(fnd::localized("minutesFormat"));
    del5->setText(fnd::localized("minutesFormat"));
    sec->setText(fnd::localized("secondsFormat"));
    del6->setText(fnd::localized("secondsFormat"));
    msec->setText(fnd::localized("msecondsFormat"));
    del7->setText(fnd::localized("msecondsFormat"));
    stopRecTimeLable->setText(fnd::localized("Length") + ":");
    dress();

    bookmarkNameText->setHidden(!isForBookmark);
    bookmarkNameText->setEnabled(isForBookmark);
    // All units count as usable to begin with. applyFieldRule only ever clears these flags, so
    // they have to be set before the first slider action below, which calls it.
    isHH = isMM = isSEC = true;
    auto& center = fnd::NotificationCenter::defaultCenter();
    std::vector<ui::TextField*> delegated { startTimeTextHH.get(), startTimeTextMM.get(), startTimeTextSEC.get(),
                                            startTimeTextMSEC.get() };
    if (isForBookmark) {
        startTimeLable->setText(fnd::stringWithFormat("%@(%@)", fnd::localized("Bookmark time"),
                                                      fnd::path::deletingPathExtension(
                                                          fnd::path::lastPathComponent(m_bookmarkFilePath))));
        // The bookmark mode shares the view of the range mode and hides what it does not need: the
        // whole stop row, the range length and the chooser buttons.
        for (ui::View* v : std::initializer_list<ui::View*> { sliderStopTime.get(), stopTimeTextHH.get(), stopTimeTextMM.get(),
                             stopTimeTextSEC.get(), stopTimeTextMSEC.get(), showRecordTime.get(),
                             stopRecTimeLable.get(), restTimeLable.get(), del1.get(), del2.get(), del3.get(),
                             del4.get(), del5.get(), del6.get(), del7.get(), startButton.get(), stopButton.get(),
                             addBookmarkButton.get(), stopTimeLable.get() })
            v->setHidden(true);
        for (auto* f : { stopTimeTextHH.get(), stopTimeTextMM.get(), stopTimeTextSEC.get(), stopTimeTextMSEC.get() })
            f->setEnabled(false);
        // The maximum is set before the value, so that the time is placed on the track's scale and
        // not on the slider's initial one.
        sliderStartTime->setMaximumValue(m_durationTime);
        sliderStartTime->setValue(edit::clampTime(m_bookmarkTime, m_durationTime));
        delegated.push_back(bookmarkNameText.get());
        for (auto* f : delegated)
            f->setDelegate(this);
        // Called directly to fill the fields from the slider and to bring m_bookmarkTime and
        // startEditTime to the clamped value.
        startSliderAction();
    } else {
        std::string const chooser = skin_number == 1 ? "bookmark1.png" : "bookmark.png";
        // Without track information, or when the track has no bookmarks, the chooser buttons stay
        // hidden, since there would be nothing to choose from.
        bool const hasBookmarks
            = trInfo && VORNMP3MurmurcaseViewControlleriPhone::getAudioController().checkBookMark(trInfo->name());
        for (auto* b : { startButton.get(), stopButton.get() }) {
            b->setImage(ui::Image::named(chooser));
            b->setHidden(!hasBookmarks);
        }
        cancelButtonBookmark->setHidden(true);
        addBookmarkButton->setHidden(true);
        startTimeLable->setText(fnd::localized("Start record time") + ":");
        stopTimeLable->setText(fnd::localized("Stop record time") + ":");
        for (auto* s : { sliderStartTime.get(), sliderStopTime.get() })
            s->setMaximumValue(m_durationTime);
        sliderStartTime->setValue(edit::clampTime(leftTime, m_durationTime));
        sliderStopTime->setValue(edit::clampTime(rightTime, m_durationTime));
        for (auto* f : { stopTimeTextHH.get(), stopTimeTextMM.get(), stopTimeTextSEC.get(), stopTimeTextMSEC.get() })
            delegated.push_back(f);
        for (auto* f : delegated)
            f->setDelegate(this);
        restTimeLable->setHidden(true);
        restTimeLable->setTextColor(skinTextColor());
        // Both sliders already have their values here. Each action also works out the range length
        // from the pair, so an unset stop slider would give a wrong length.
        startSliderAction();
        stopSliderAction();
    }
    // The handlers hold a plain this; stopObserving, which the destructor calls, ends them.
    center.addObserver(this, ui::TextField::kKeyboardDidShow, [this](fnd::Notification const& n) { keyboardWasShown(n); });
    center.addObserver(this, ui::TextField::kKeyboardDidHide, [this](fnd::Notification const& n) { keyboardWasHidden(n); });
    wasTopFieldCliked = false;
    applyFieldRule();
    if (isForBookmark)
        bookmarkNameText->setText(m_bookmarkNameStr);
    else
        updateAppendTimes();
    center.addObserver(this, ui::Device::kOrientationDidChange, [this](fnd::Notification const&) { measureKeyboardGap(); });
}

void EditTimesViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // Repeated at each appearance and not only at loading, so the bar is also dressed on the way
    // back from the bookmark chooser.
    dressPushedScreenBar(*this, skin_number != 0);
    if (isForBookmark && bookmarkNameText)
        bookmarkNameText->becomeFirstResponder();
}

void EditTimesViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    // The name field got the focus in viewWillAppear. Selecting its whole text once the screen is
    // up lets the first typed letter replace the default name.
    if (isForBookmark && bookmarkNameText && bookmarkNameText->isFirstResponder())
        bookmarkNameText->selectAll();
    measureKeyboardGap();
}

void EditTimesViewController::measureKeyboardGap()
{
    if (!scrollView || !sliderStopTime)
        return;
    ui::Rect const stop = sliderStopTime->frame();
    // The room between the bottom of the stop slider and the bottom of the scroll view. The slider
    // ends at 227, so a scroll view 460 high gives 233; a keyboard taller than that would cover
    // the stop row. It is measured again after a turn of the device, because the height changes.
    deltaKeyPad = float(scrollView->bounds().height() - (stop.y() + stop.height()));
    scrollView->setContentSize({ scrollView->bounds().width(), stop.y() + stop.height() + 20 });
    // On a phone lying on its side little height is left above the keyboard. Scrolling by 100
    // brings the name field, which sits at 128, to 28 below the top.
    if (isForBookmark && !ui::isPad() && ui::isLandscape(ui::Application::shared().statusBarOrientation()))
        scrollView->setContentOffset({ 0, 100 }, true);
}

// --- Rows and sliders ----------------------------------------------------------------------------------------

void EditTimesViewController::applyFieldRule()
{
    // Without the view there are no fields to switch.
    if (!startTimeTextHH)
        return;
    // The duration decides which units can be typed. The check goes from hours down and stops at
    // the first unit that applies, leaving the smaller ones as they are. The millisecond fields
    // are not touched, so they stay usable for any length.
    edit::FieldRule const rule = edit::fieldRule(m_durationTime);
    bool const both = !isForBookmark;
    if (rule.hours) {
        enable(startTimeTextHH, true);
        if (both)
            enable(stopTimeTextHH, true);
        return;
    }
    // The cleared flag makes splitIntoRow skip this field from now on, so a disabled field is not
    // filled with a number. The flag and the enabled state have to change together.
    isHH = false;
    enable(startTimeTextHH, false);
    if (both)
        enable(stopTimeTextHH, false);
    if (rule.minutes) {
        enable(startTimeTextMM, true);
        if (both)
            enable(stopTimeTextMM, true);
        return;
    }
    isMM = false;
    enable(startTimeTextMM, false);
    if (both)
        enable(stopTimeTextMM, false);
    if (!rule.seconds)
        isSEC = false;
    enable(startTimeTextSEC, rule.seconds);
    if (both)
        enable(stopTimeTextSEC, rule.seconds);
}

void EditTimesViewController::splitIntoRow(Row row)
{
    bool const start = row == Row::Start;
    ui::Slider* slider = start ? sliderStartTime.get() : sliderStopTime.get();
    if (!slider)
        return;
    // Writes the slider's value out into the row's fields; joinRow is the way back. Fields of
    // units that the duration rules out are skipped through their flags, while the milliseconds
    // are written each time.
    edit::TimeRow const t = edit::splitTime(slider->value());
    if (isHH)
        setFieldText(start ? startTimeTextHH.get() : stopTimeTextHH.get(), t.hours);
    if (isMM)
        setFieldText(start ? startTimeTextMM.get() : stopTimeTextMM.get(), t.minutes);
    if (isSEC)
        setFieldText(start ? startTimeTextSEC.get() : stopTimeTextSEC.get(), t.seconds);
    setFieldText(start ? startTimeTextMSEC.get() : stopTimeTextMSEC.get(), t.milliseconds);
}

// Gathers a row's fields into its slider and returns true when the typed time lies beyond the end
// of the track. With a duration of 60,000 and fields that add up to 75,000, the slider is set to
// 60,000 and the result is true. The fields still show what was typed, so a caller that wants them
// to match calls splitIntoRow next.
bool EditTimesViewController::joinRow(Row row)
{
    bool const start = row == Row::Start;
    ui::Slider* slider = start ? sliderStartTime.get() : sliderStopTime.get();
    if (!slider)
        return false;
    // Used without null checks: loadView makes the fields and the sliders together, so a slider
    // that exists implies them.
    auto const& h = start ? startTimeTextHH : stopTimeTextHH;
    auto const& m = start ? startTimeTextMM : stopTimeTextMM;
    auto const& s = start ? startTimeTextSEC : stopTimeTextSEC;
    auto const& ms = start ? startTimeTextMSEC : stopTimeTextMSEC;
    double const joined = edit::joinFields(h->text(), m->text(), s->text(), ms->text());
    slider->setValue(edit::clampTime(joined, m_durationTime));
    return joined > m_durationTime;
}

// Copies both sliders into the shared times. Text still being typed is not included; joinRow has
// to run first for that.
void EditTimesViewController::takeEditTimes()
{
    if (sliderStartTime)
        startEditTime = sliderStartTime->value();
    if (sliderStopTime)
        stopEditTime = sliderStopTime->value();
}

// Sets the slider alone, held within the track. The fields and startEditTime follow when
// startSliderAction is called afterwards. Before the view is loaded the call has no effect.
void EditTimesViewController::setSliderStartTime(float ms)
{
    if (sliderStartTime)
        sliderStartTime->setValue(edit::clampTime(ms, m_durationTime));
}

// The stop row's counterpart, to be followed by stopSliderAction in the same way.
void EditTimesViewController::setSliderStopTime(float ms)
{
    if (sliderStopTime)
        sliderStopTime->setValue(edit::clampTime(ms, m_durationTime));
}

void EditTimesViewController::startSliderAction()
{
    sliderMoved(Row::Start);
}

void EditTimesViewController::stopSliderAction()
{
    sliderMoved(Row::Stop);
}

// The common path for both sliders, also used by viewDidLoad for the first display. The field rule
// runs first because its flags decide which fields the split fills.
void EditTimesViewController::sliderMoved(Row row)
{
    ui::Slider* slider = row == Row::Start ? sliderStartTime.get() : sliderStopTime.get();
    if (!slider)
        return;
    applyFieldRule();
    splitIntoRow(row);
    (row == Row::Start ? startEditTime : stopEditTime) = slider->value();
    // Keeps the bookmark's time in step with the slider; only the start row carries it.
    if (isForBookmark && row == Row::Start)
        m_bookmarkTime = slider->value();
    updateAppendTimes();
}

void EditTimesViewController::updateAppendTimes()
{
    if (!showRecordTime || !sliderStartTime || !sliderStopTime)
        return;
    // The start may stand after the stop while the user is still adjusting. The length is then
    // negative and shown in red, and doneButton refuses it. In bookmark mode the label is hidden,
    // so the update does not show.
    edit::RangeLength const length = edit::rangeLength(sliderStartTime->value(), sliderStopTime->value());
    showRecordTime->setText(length.text);
    showRecordTime->setTextColor(length.negative ? ui::Color::redColor() : skinTextColor());
}

// --- Text fields ---------------------------------------------------------------------------------------------

std::optional<EditTimesViewController::Row> EditTimesViewController::rowOf(ui::TextField const& field) const
{
    // Fields are told apart by address. The bookmark name belongs to neither row and gives
    // nullopt, which is how the handlers below leave its text alone.
    for (auto* f : { startTimeTextHH.get(), startTimeTextMM.get(), startTimeTextSEC.get(), startTimeTextMSEC.get() })
        if (f == &field)
            return Row::Start;
    for (auto* f : { stopTimeTextHH.get(), stopTimeTextMM.get(), stopTimeTextSEC.get(), stopTimeTextMSEC.get() })
        if (f == &field)
            return Row::Stop;
    return std::nullopt;
}

bool EditTimesViewController::textFieldShouldBeginEditing(ui::TextField& field)
{
    // Noted before the keyboard comes up, because keyboardWasShown scrolls only when the field
    // belongs to the stop row. The name field leaves the last value standing.
    if (auto row = rowOf(field))
        wasTopFieldCliked = *row == Row::Start;
    return true;
}

void EditTimesViewController::textFieldDidBeginEditing(ui::TextField& field)
{
    // A time field is typed over as a whole: what is typed next replaces the shown number.
    if (rowOf(field))
        field.selectAll();
}

void EditTimesViewController::textFieldDidEndEditing(ui::TextField& field)
{
    // The typed row goes into its slider first, since the two calls below read only the sliders.
    // The fields are rewritten only when the time was too long, so that they show the end of the
    // track; otherwise the text stays as typed.
    if (auto row = rowOf(field))
        if (joinRow(*row))
            splitIntoRow(*row);
    takeEditTimes();
    updateAppendTimes();
}

bool EditTimesViewController::shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                                     std::string const& replacement)
{
    // Bookmark mode takes any text, as the name field shares this delegate.
    if (isForBookmark)
        return true;
    std::string const& text = field.text();
    // The range is converted to byte offsets because substr counts bytes, and a character may take
    // several of them in UTF-8. A range that does not fit the text refuses the change.
    auto bytes = ui::utf8Bytes(text, range);
    if (!bytes)
        return false;
    // The text as it would stand after the change is judged, not just the typed part, so pasting
    // and deleting follow the same rule. Typing "3" at the end of "12" checks "123".
    std::string const next = text.substr(0, bytes->first) + replacement + text.substr(bytes->second);
    return edit::isRangeFieldText(next);
}

bool EditTimesViewController::textFieldShouldReturn(ui::TextField& field)
{
    takeEditTimes();
    // Giving up the focus ends the editing, and textFieldDidEndEditing then joins the typed row
    // into its slider and takes the times again. The length is refreshed after that, so it
    // reflects the typed value.
    field.resignFirstResponder();
    updateAppendTimes();
    return true;
}

// --- The keyboard ----------------------------------------------------------------------------------------------

void EditTimesViewController::keyboardWasShown(fnd::Notification const& n)
{
    // A second notification while the keyboard is already up is ignored, so the content size and
    // the scroll position are not set again. Bookmark mode and the iPad do without the scrolling.
    if (isForBookmark || ui::isPad() || keyboardShown || !scrollView)
        return;
    // The keyboard's frames are given in the turned screen's coordinates: its height is the frame's height in
    // either orientation.
    fnd::Value const frame = n.userInfo["beginFrame"];
    // The frame comes as four numbers with the height last. If it is missing or has another shape,
    // the separate height entry is used.
    m_keyboardHeight = frame.isArray() && frame.arrayValue().size() == 4 ? frame.arrayValue()[3].doubleValue()
                                                                         : n.userInfo["height"].doubleValue();
    // The gap as the view stands now: the presentation may have resized it after it appeared.
    ui::Rect const stop = sliderStopTime->frame();
    deltaKeyPad = float(scrollView->bounds().height() - (stop.y() + stop.height()));
    double const viewHeight = view()->bounds().height();
    // The content grows by as much as the keyboard exceeds the gap, just enough to allow the
    // scroll below. With a view 460 high, a gap of 233 and a keyboard of 253 the content becomes
    // 480 and the offset 20, which puts the bottom of the stop slider, at 227, right on the
    // keyboard's edge at 207.
    scrollView->setContentSize({ scrollView->contentSize().width, m_keyboardHeight + viewHeight - deltaKeyPad });
    // Only up: a stop row that already clears the keyboard stays where it is.
    if (!wasTopFieldCliked && m_keyboardHeight > deltaKeyPad)
        scrollView->setContentOffset({ 0, m_keyboardHeight - deltaKeyPad }, true);
    // Set even when nothing was scrolled: it records that the content size was changed and has to
    // be set again on hiding.
    viewMoved = true;
    keyboardShown = true;
}

void EditTimesViewController::keyboardWasHidden(fnd::Notification const&)
{
    if (viewMoved && scrollView) {
        double const viewHeight = view()->bounds().height();
        bool const portrait = !ui::isLandscape(ui::Application::shared().statusBarOrientation());
        double const height = portrait ? viewHeight - m_keyboardHeight + deltaKeyPad : viewHeight - deltaKeyPad;
        // The animation holds its own reference to the scroll view and does not use this, so it
        // does not depend on the screen staying alive.
        auto scroll = scrollView;
        ui::View::animate(0.3, [scroll, height] { scroll->setContentSize({ scroll->contentSize().width, height }); });
        viewMoved = false;
    }
    // Cleared on each hiding, even when no size was changed, so that the next showing is handled
    // again.
    keyboardShown = false;
}

// --- Done, Cancel and the chooser --------------------------------------------------------------------------------

void EditTimesViewController::doneButton()
{
    // The field being edited may still have the focus, with its text not yet in the slider.
    // Joining here makes Done count what is on display.
    joinRow(Row::Start);
    auto& center = fnd::NotificationCenter::defaultCenter();
    if (isForBookmark) {
        // Time and name are stored before the notification goes out, so that an observer can read
        // them from this object. In this mode the screen does not close itself; that is left to
        // whoever observes the notification.
        m_bookmarkTime = sliderStartTime ? sliderStartTime->value() : edit::clampTime(m_bookmarkTime, m_durationTime);
        if (bookmarkNameText)
            m_bookmarkNameStr = bookmarkNameText->text();
        center.post("bookmarkAddControllerDone", this);
        return;
    }
    joinRow(Row::Stop);
    // Equal times pass. A start after the stop shows the alert and returns before anything is
    // posted, so the screen stays open with the values as entered.
    if (sliderStartTime->value() > sliderStopTime->value()) {
        auto alert = std::make_shared<ui::AlertView>(fnd::localized("Alert"),
                                                     "The Start time must be less or equal than the Stop time",
                                                     nullptr, "Ok");
        alert->show();
        return;
    }
    // The shared times have to be up to date before editTimesWasSent is posted, since they carry
    // the result. The focus is also given up first, so that no field is still being edited when
    // observers run.
    takeEditTimes();
    if (view())
        view()->endEditing(true);
    center.post("editTimesWasSent", this);
    // On the iPad closing is asked for by notification. On the phone the enclosing navigation
    // controller is dismissed if there is one, and otherwise this screen itself.
    if (ui::isPad())
        center.post("dissmisPopOver", this);
    else
        (navigationController() ? static_cast<ui::ViewController*>(navigationController()) : this)->dismiss(true);
}

// Closes without reporting a range. The shared times are not put back: the sliders write them as
// they move, so an accepted range is marked by the editTimesWasSent notification, which is not
// posted here.
void EditTimesViewController::cancelButton()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    if (isForBookmark) {
        center.post("bookmarkAddControllerCancel", this);
        return;
    }
    if (view())
        view()->endEditing(true);
    if (ui::isPad())
        center.post("dissmisPopOver", this);
    else
        (navigationController() ? static_cast<ui::ViewController*>(navigationController()) : this)->dismiss(true);
}

void EditTimesViewController::cancelBookmarkAction()
{
    fnd::NotificationCenter::defaultCenter().post("dissmisPopOver", this);
}

void EditTimesViewController::bookmarkButtonStart()
{
    openChooser(true);
}

void EditTimesViewController::bookmarkButtonStop()
{
    openChooser(false);
}

void EditTimesViewController::openChooser(bool forStart)
{
    auto* nav = navigationController();
    // The chooser is pushed, so a navigation controller is required. The track's name becomes part
    // of a file path, so it has to pass isSafeFileName before a path is built from it.
    if (isForBookmark || !trInfo || !nav || !fnd::isSafeFileName(trInfo->name()))
        return;
    // The bookmarks lie in the iCloud container or in the local folder, depending on the setting.
    // The container's path can be absent, and then no chooser opens; the local path is wrapped so
    // that both branches have the same type.
    std::optional<std::string> file = fnd::UserDefaults::standard().boolForKey("isIcloud")
        ? LibraryLocations::getBookmarksURL(trInfo->name())
        : std::optional<std::string>(LibraryLocations::getLocalBookmarksURL(trInfo->name()));
    if (!file)
        return;
    // The chooser receives this as a plain pointer. The navigation stack keeps this screen beneath
    // it while it is open, and forStart tells it which end of the range the choice is for.
    nav->push(std::make_shared<ChooserBookmarksViewController>(*file, trInfo->duration(), trInfo->getFileName(), this,
                                                               forStart),
              true);
}
