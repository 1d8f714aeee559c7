#include "VORNMurmurcase/mainscreen/ViewCelliPadMain.h"

#include <algorithm>

#include "VORNMurmurcase/mainscreen/RowTexts.h"
#include "foundation/FileManager.h"
#include "foundation/NotificationCenter.h"

namespace {

constexpr double kSizeRefreshInterval = 0.3;

// The row layout, stretched to the list's width: phone rows are laid out 320 wide (44, 88 when selected), pad
// rows 768 wide (66, 110).
struct RowLayout {
    double width, height, labelHeight, dateHeight, timeWidth, buttonSize;
};
constexpr RowLayout kPhone { 320, 44, 22, 16, 72, 36 };
constexpr RowLayout kPad { 768, 66, 32, 24, 120, 40 };

float fileSize(std::string const& path)
{
    auto attributes = fnd::FileManager::attributes(path);
    return attributes ? float(attributes->size) : 0.0f;
}

}

ViewCelliPadMain::ViewCelliPadMain(std::string const& reuseIdentifier, bool pad)
    : ui::TableViewCell(ui::CellStyle::Default, reuseIdentifier)
{
    RowLayout const& l = pad ? kPad : kPhone;
    setFrame({ 0, 0, l.width, l.height });
    ui::View& content = contentView();
    double timeX = l.width - l.timeWidth - 8;

    auto label = [&](std::shared_ptr<ui::Label>& out, char const* name, std::int64_t tag, ui::Rect frame) {
        out = ui::make<ui::Label>(frame);
        out->setName(name);
        out->setTag(tag);
        out->setBackgroundColor(ui::Color::clearColor());
        content.addSubview(out);
    };
    label(m_trackName, "trackName", kTagName, { 8, 2, timeX - 20 - 8, l.labelHeight });
    label(m_timeLabel, "timeLabel", kTagTime, { timeX, 2, l.timeWidth, l.labelHeight });
    label(m_dateSizeName, "dateSizeName", kTagDateSize, { 8, 2 + l.labelHeight, timeX - 20 - 8, l.dateHeight });
    // On the narrow phone the date and size would run under the bookmark: the text shrinks a little instead.
    m_dateSizeName->setAdjustsFontSizeToFitWidth(true);
    m_dateSizeName->setMinimumScaleFactor(0.75);

    m_recording = ui::make<ui::ImageView>(ui::Rect { 0, 10, 17, 33 });
    m_recording->setName("recordingIndicator");
    m_recording->setTag(kTagRecording);
    content.addSubview(m_recording);

    auto button = [&](std::shared_ptr<ui::Button>& out, char const* name, ui::Rect frame) {
        out = ui::make<ui::Button>(frame);
        out->setName(name);
        content.addSubview(out);
    };
    double b = l.buttonSize;
    button(m_bookmark, "bookmarkButton", { timeX - b, 2 + l.labelHeight, b * 0.6, l.dateHeight });
    m_bookmark->setTag(kTagBookmark);
    button(m_conflict, "conflictButton", { 4, 4, 34, l.height - 8 });
    m_conflict->setTag(kTagConflict);
    m_conflict->setHidden(true);
    m_conflict->addTarget(this, [this](ui::Control&) { pressConflictButton(); }, ui::TouchUpInside);

    // The action strip below the row's first line, shown on the selected row only.
    double stripY = l.height + (l.height - b) / 2 - 4;
    double gap = (l.width - 5 * b) / 6;
    std::shared_ptr<ui::Button>* strip[] = { &m_share, &m_addPhoto, &m_addNote, &m_addTime, &m_editTimes };
    char const* names[] = { "shareButton", "addPhotoButton", "addNoteButton", "addTimeButton", "editTimesButton" };
    for (int i = 0; i < 5; ++i) {
        button(*strip[i], names[i], { gap + i * (b + gap), stripY, b, b });
        (*strip[i])->setHidden(true);
    }

    // A row is as wide as the list in either orientation: the duration and the bookmark keep to the right edge,
    // the name and date take the rest, the strip spreads out.
    content.setFrame(bounds());
    for (ui::View* v : std::initializer_list<ui::View*> { m_timeLabel.get(), m_bookmark.get() })
        v->setAutoresizingMask(ui::FlexibleLeftMargin);
    for (ui::View* v : std::initializer_list<ui::View*> { m_trackName.get(), m_dateSizeName.get() })
        v->setAutoresizingMask(ui::FlexibleWidth);
    for (auto* b : strip)
        (*b)->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    // The recording indicator beside the bookmark, clear of the row number (the list moves it 10 right and 8 up).
    m_recording->setFrame({ m_bookmark->frame().x() - 34, 10, 17, 33 });
    m_recording->setContentMode(ui::ContentMode::ScaleAspectFit);
    m_recording->setAutoresizingMask(ui::FlexibleLeftMargin);
    if (pad) {
        // The recording indicator beside the bookmark (the list moves it 8 right and 16 up, 26 by 50), drawn
        // round.
        m_recording->setFrame({ m_bookmark->frame().x() - 44, 24, 26, 50 });
        m_recording->setContentMode(ui::ContentMode::ScaleAspectFit);
        m_recording->setAutoresizingMask(ui::FlexibleLeftMargin);
        // The strip sits in the 44 points the selected row adds (110 - 66).
        for (auto* b : strip) {
            ui::Rect f = (*b)->frame();
            (*b)->setFrame({ f.x(), l.height + (44 - f.height()) / 2, f.width(), f.height() });
        }
    }
}

ViewCelliPadMain::~ViewCelliPadMain()
{
    stopUpdateSize();
}

void ViewCelliPadMain::keepBookmarkButtonPlain()
{
    m_bookmark->setSelected(false);
    m_bookmark->setHighlighted(false);
}

void ViewCelliPadMain::setSelected(bool selected, bool animated)
{
    ui::TableViewCell::setSelected(selected, animated);
    keepBookmarkButtonPlain();
}

void ViewCelliPadMain::setHighlighted(bool highlighted, bool animated)
{
    ui::TableViewCell::setHighlighted(highlighted, animated);
    keepBookmarkButtonPlain();
}

void ViewCelliPadMain::startUpdateSize()
{
    if (m_timerSize)
        return;
    std::weak_ptr<ui::View> weak = weak_from_this();
    m_timerSize = fnd::Timer::scheduled(kSizeRefreshInterval, true, [weak](fnd::Timer&) {
        if (auto self = weak.lock())
            static_cast<ViewCelliPadMain&>(*self).updateSize();
    });
}

void ViewCelliPadMain::stopUpdateSize()
{
    if (m_timerSize) {
        m_timerSize->invalidate();
        m_timerSize.reset();
    }
}

void ViewCelliPadMain::updateSize()
{
    if (!m_trInf)
        return;
    float own = fileSize(m_trInf->getFileName());
    float total = own;
    if (m_trInf->isInsertState()) {
        std::string insert = m_trInf->getInsertFullPath();
        total = fnd::FileManager::exists(insert) ? own + fileSize(insert) : 0.0f;
    }
    if (m_sizeText.empty() || total != m_sizeTotal || own != m_sizeOwn) {
        m_sizeText = rowtext::size(total, own);
        m_sizeTotal = total;
        m_sizeOwn = own;
    }
    m_dateSizeName->setText(rowtext::dateAndSize(m_trInf->creationDate(), m_sizeText));
}

void ViewCelliPadMain::pressConflictButton()
{
    if (!m_trInf)
        return;
    fnd::Dictionary info;
    info["conflictPath"] = m_trInf->getFileName();
    fnd::NotificationCenter::defaultCenter().post("conflictMessage", this, fnd::Value(std::move(info)));
}

void ViewCelliPadMain::resize()
{
    double x = m_isConflict ? 42 : 8;
    double end = m_timeLabel->frame().x() - 20;
    // The date and size share their line with the bookmark: the text ends before it.
    double dateEnd = std::min(end, m_bookmark->frame().x() - 4);
    for (ui::Label* label : { m_trackName.get(), m_dateSizeName.get() }) {
        ui::Rect f = label->frame();
        double e = label == m_dateSizeName.get() ? dateEnd : end;
        label->setFrame({ x, f.y(), e - x, f.height() });
    }
}

void ViewCelliPadMain::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    resize();
}
