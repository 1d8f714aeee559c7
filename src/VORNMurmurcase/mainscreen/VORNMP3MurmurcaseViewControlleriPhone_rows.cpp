// The rows of the record list: numberOfRows, cellForRow, loadRow, configureCell, willDisplayCell, and the row
// buttons that only forward (addTimeButtonCellPressed, addPhotoButtonCellPressed, addNoteButtonCellPressed,
// editTimesCellPressed).
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/mainscreen/RowTexts.h"
#include "VORNMurmurcase/mainscreen/ViewCelliPadMain.h"
#include "foundation/Locale.h"

namespace {

bool darkSkin()
{
    return skin_number == 1;
}

// With skin 1, "check_list" and "check_list_ipad" give "check_list1.png" on the phone and
// "check_list_ipad1.png" on pad rows. In other skins the "1" is left out.
std::string skinned(char const* phone, char const* pad, bool padRows)
{
    std::string base = padRows ? pad : phone;
    return base + (darkSkin() ? "1.png" : ".png");
}

}

// One row for each entry of i_files, with no headers or offsets, so a row number is used directly
// as an index into i_files once isValidRow has accepted it.
std::int64_t VORNMP3MurmurcaseViewControlleriPhone::numberOfRows(ui::TableView&, std::int64_t)
{
    return std::int64_t(i_files.size());
}

// The handlers are attached once, when the cell is made, and stay with it through reuse. They
// capture the screen and not a row, so cellForRow does not attach them again for a reused cell.
std::shared_ptr<ViewCelliPadMain> VORNMP3MurmurcaseViewControlleriPhone::loadRow()
{
    auto cell = std::make_shared<ViewCelliPadMain>(rowIdentifier(), usesPadRows());
    cell->shareButton().addTarget(this, [this](ui::Control& c) { shareButtonCellPressed(c); }, ui::TouchUpInside);
    cell->addTimeButton().addTarget(this, [this](ui::Control& c) { addTimeButtonCellPressed(c); }, ui::TouchUpInside);
    cell->addPhotoButton().addTarget(this, [this](ui::Control& c) { addPhotoButtonCellPressed(c); }, ui::TouchUpInside);
    cell->addNoteButton().addTarget(this, [this](ui::Control& c) { addNoteButtonCellPressed(c); }, ui::TouchUpInside);
    cell->editTimesButton().addTarget(this, [this](ui::Control& c) { editTimesCellPressed(c); }, ui::TouchUpInside);
    cell->bookmarkButton().addTarget(this, [this](ui::Control& c) { cellButtonPressed(c); }, ui::TouchUpInside);
    return cell;
}

// Takes a reusable cell or builds one, then applies what depends on the row: texts and colours,
// the check mark, and the action buttons. Anything set only at creation must not depend on the
// row, since the cell will later serve others.
std::shared_ptr<ui::TableViewCell> VORNMP3MurmurcaseViewControlleriPhone::cellForRow(ui::TableView& table,
                                                                                     ui::IndexPath indexPath)
{
    bool pad = usesPadRows();
    auto cell = std::dynamic_pointer_cast<ViewCelliPadMain>(table.dequeueReusableCell(rowIdentifier()));
    if (!cell) {
        (pad ? labelCellIpad : labelCell) = loadRow();
        // Moving the cell out leaves the member empty, so the screen does not keep a reference to
        // the last row built.
        cell = std::move(pad ? labelCellIpad : labelCell);
        cell->trackName().setFont(pad ? font_track_ipad : font_track_iphone);
        cell->timeLabel().setFont(pad ? font_time_ipad : font_time_iphone);
        cell->timeLabel().setTextAlignment(ui::TextAlignment::Right);
        cell->dateSizeName().setFont(pad ? font_date_ipad : font_date_iphone);
        // The indicator is shifted relative to its current frame, so this belongs to creation
        // only. Done on each reuse, it would move the indicator by another 8 or 10 points every
        // time.
        ui::Rect f = cell->recordingIndicator().frame();
        if (pad)
            cell->recordingIndicator().setFrame({ f.x() + 8, f.y() - 16, 26, 50 });
        else
            cell->recordingIndicator().setFrame({ f.x() + 10, f.y() - 8, 17, 33 });
        // Only phone rows get these views; willDisplayCell colours them and skips them where they
        // are absent.
        if (!pad) {
            cell->setBackgroundView(ui::make<ui::ImageView>());
            cell->setSelectedBackgroundView(ui::make<ui::ImageView>());
        }
    }
    if (!pad) {
        // The action strip of the expanded row, in the skin shown now (the tablet sets its own).
        ui::Button* strip[] = { &cell->shareButton(), &cell->addPhotoButton(), &cell->addNoteButton(),
                                &cell->addTimeButton(), &cell->editTimesButton() };
        // The names must stay in the same order as the buttons in strip, because the loop pairs
        // them by index.
        char const* images[] = { "cell_share", "cell_photo", "cell_note", "cell_time", "cell_edit_times" };
        for (int i = 0; i < 5; ++i)
            strip[i]->setImage(ui::Image::named(skinned(images[i], images[i], false)));
    }
    configureCell(*cell, indexPath);
    applyCheckMark(*cell, indexPath.row);
    setRowButtons(*cell, indexPath.row);
    return cell;
}

// In edit mode the entry in checksArray decides; a row without an entry, or with a text other than
// YES or NO, leaves the cell as it is. Outside edit mode only a check mark left on a reused cell
// is removed.
void VORNMP3MurmurcaseViewControlleriPhone::applyCheckMark(ViewCelliPadMain& cell, std::int64_t row)
{
    if (editMode) {
        if (checksArray.empty() || row < 0 || std::size_t(row) >= checksArray.size())
            return;
        if (checksArray[std::size_t(row)] == "YES") {
            cell.setAccessoryType(ui::CellAccessory::Checkmark);
            cell.setAccessoryView(ui::make<ui::ImageView>(
                ui::Image::named(skinned("check_list", "check_list_ipad", usesPadRows()))));
        } else if (checksArray[std::size_t(row)] == "NO") {
            cell.setAccessoryType(ui::CellAccessory::None);
            cell.setAccessoryView(nullptr);
        }
    } else if (cell.accessoryType() == ui::CellAccessory::Checkmark) {
        cell.setAccessoryType(ui::CellAccessory::None);
        cell.setAccessoryView(nullptr);
    }
}

// Fills a cell from its record. Cells are reused, so each branch must also undo what another
// branch may have left: the indicator image, the size updates, the conflict button and the
// colours. A row outside the list leaves the cell untouched.
void VORNMP3MurmurcaseViewControlleriPhone::configureCell(ViewCelliPadMain& cell, ui::IndexPath indexPath)
{
    std::int64_t row = indexPath.row;
    if (!i_files.isValidRow(row))
        return;
    TrackPtr const& item = i_files[std::size_t(row)];
    bool pad = usesPadRows();

    // Outside iCloud mode nothing is in conflict: cleared before the name, which drops the number for a
    // conflict on the phone.
    if (!isIcloud) {
        cell.setIsConflict(false);
        cell.conflictButton().setHidden(true);
        item->setIsConflict(false);
    }
    cell.trackName().setText(rowtext::name(row, item->name(), !pad && item->isConflict(), needToShowExtantionFile));
    cell.timeLabel().setText(rowtext::duration(item->duration(), pad));
    cell.dateSizeName().setText(rowtext::dateAndSize(item->creationDate(), rowtext::size(item->size())));

    ui::Label* labels[] = { &cell.trackName(), &cell.timeLabel(), &cell.dateSizeName() };
    auto colourAll = [&](ui::Color c) {
        for (ui::Label* label : labels) {
            label->setTextColor(c);
            label->setHighlightedTextColor(c);
        }
    };
    auto followConflict = [&] {
        cell.setIsConflict(item->isConflict());
        cell.conflictButton().setHidden(!item->isConflict());
    };
    // Playing is tested before RecFlag, so a record with both flags set is drawn as playing. Code
    // that wants the recording look has to clear isPlaying, as tauchsongLable does.
    if (item->isPlaying()) {
        cell.setTrInf(item);
        followConflict();
        cell.resize();
        cell.stopUpdateSize();
        cell.recordingIndicator().setImage({});
        colourAll(pad ? playing_color_ipad : playing_color_iphone);
    } else if (item->RecFlag()) {
        cell.setTrInf(item);
        // Only the recording row keeps its size updating. The other two branches stop it,
        // otherwise a reused cell would go on updating for a record it no longer shows.
        cell.startUpdateSize();
        followConflict();
        cell.recordingIndicator().setImage(ui::Image::named(skinned("record_list", "record_list_ipad", pad)));
        colourAll(pad ? recording_color_ipad : recording_color_iphone);
    } else {
        cell.stopUpdateSize();
        cell.recordingIndicator().setImage({});
        ui::Color highlighted = pad ? highlighted_color_ipad : highlighted_color_iphone;
        cell.trackName().setTextColor(pad ? track_color_ipad : track_color_iphone);
        cell.timeLabel().setTextColor(pad ? time_color_ipad : time_color_iphone);
        cell.dateSizeName().setTextColor(pad ? date_color_ipad : date_color_iphone);
        for (ui::Label* label : labels)
            label->setHighlightedTextColor(highlighted);
        // For an ordinary row the conflict image is set here, in the current skin; the playing and
        // recording branches only show or hide the button.
        if (item->isConflict()) {
            cell.setTrInf(item);
            cell.setIsConflict(true);
            cell.conflictButton().setImage(ui::Image::named(skinned("conflict_icloud", "conflict_icloud_ipad", pad)));
            cell.conflictButton().setHidden(false);
        } else {
            cell.setIsConflict(false);
            cell.conflictButton().setHidden(true);
        }
        cell.resize();
    }

    // Bookmarks are looked up by the record's name, not by its path or row.
    bool hasBookmark = getAudioController().checkBookMark(item->name());
    ui::Button& bookmark = cell.bookmarkButton();
    if (hasBookmark) {
        bookmark.setImage(ui::Image::named(skinned("bookmark", "bookmark_ipad", pad)));
        bookmark.setAccessibilityLabel(fnd::localized("Bookmark"));
    } else {
        bookmark.setImage(ui::Image::named(skinned("bookmark_empty", "bookmark_ipad_empty", pad)));
        bookmark.setAccessibilityLabel(fnd::localized("Empty Bookmark"));
    }
    bookmark.setEnabled(isBookmarkButtonEnabled);

    // Phone rows get their background colours here as well, so configuring a cell is enough to
    // bring it to the current skin.
    if (!pad && listView)
        willDisplayCell(*listView, cell, indexPath);
}

// Pad rows return early because they have no background views of their own. On the phone the cell
// and its background view share one colour, while the selected view gets a grey, so selection
// shows by background.
void VORNMP3MurmurcaseViewControlleriPhone::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, ui::IndexPath)
{
    bool dark = skin_number != 0;
    if (usesPadRows()) {
        cell.setBackgroundColor(dark ? ui::Color::blackColor() : ui::Color::whiteColor());
        cell.setSelectionStyle(ui::CellSelectionStyle::Gray);
        return;
    }
    ui::Color background = dark ? ui::Color::blackColor() : ui::Color::whiteColor();
    cell.setBackgroundColor(background);
    if (auto* view = cell.backgroundView())
        view->setBackgroundColor(background);
    if (auto* view = cell.selectedBackgroundView())
        view->setBackgroundColor(dark ? ui::Color::grayColor() : ui::Color::white(0.9, 1));
}

// The three add buttons differ only in the number they pass to addBookmark: 0 for time, 1 for
// photo, 2 for note.
void VORNMP3MurmurcaseViewControlleriPhone::addTimeButtonCellPressed(ui::Control&)
{
    addBookmark(0);
}

void VORNMP3MurmurcaseViewControlleriPhone::addPhotoButtonCellPressed(ui::Control&)
{
    addBookmark(1);
}

void VORNMP3MurmurcaseViewControlleriPhone::addNoteButtonCellPressed(ui::Control&)
{
    addBookmark(2);
}

void VORNMP3MurmurcaseViewControlleriPhone::editTimesCellPressed(ui::Control&)
{
    tauchClock();
}
