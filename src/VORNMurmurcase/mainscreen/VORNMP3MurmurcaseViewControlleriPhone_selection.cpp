// Selection and row expansion: willSelectRow, didSelectRow, heightForRow, canEditRow, commitEditingStyle,
// selectItem, selectItem_withAnimation, selectItemWithoutScroll, selectItemR, selectRecordingICloud, expandCell,
// tauchsongLable, reloadMainList, isTransferBusy.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include <algorithm>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/mainscreen/ViewCelliPadMain.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"

namespace {

constexpr double kFadeDuration = 0.7;

// A closed recording counts neither as recording nor as playback, so callers that care about it
// test kAudioRecordingClosed themselves.
bool isRecordingState(std::int32_t s)
{
    return s == kAudioRecording || s == kAudioRecordingPaused;
}

bool isPlaybackState(std::int32_t s)
{
    return s == kAudioPlaying || s == kAudioPlaybackPaused;
}

// Hidden and alpha are set together so that a fade starts from a known point: { false, 0 } is
// shown but transparent, ready to fade in.
struct Look {
    bool hidden;
    double alpha;
};

void apply(ui::Button& b, Look l)
{
    b.setHidden(l.hidden);
    b.setAlpha(l.alpha);
}

}

// True while at least one kind of transfer runs. didSelectRow then refuses to change check marks,
// and canEditRow refuses the swipe delete. A new kind of transfer has to be added here to be
// covered by both.
bool VORNMP3MurmurcaseViewControlleriPhone::isTransferBusy() const
{
    return (senderFtp && senderFtp->isSending()) || isSendingSkyDrive || isSendingBox || isSendingEvernote
        || soundCloudRequest != nullptr || isDownlodingOrUploaDrBox || isSendigToPhotoAlbum || isSendingGoogleDrive;
}

// --- Selecting ------------------------------------------------------------------------------------------------------

void VORNMP3MurmurcaseViewControlleriPhone::selectItem_withAnimation(std::int64_t row, bool animated)
{
    if (!i_files.isValidRow(row) || !listView)
        return;
    listView->selectRow(ui::IndexPath::make(row), animated, ui::ScrollPosition::Middle);
    expandCell();
}

void VORNMP3MurmurcaseViewControlleriPhone::selectItem(std::int64_t row)
{
    selectItem_withAnimation(row, true);
}

// Selects like selectItem but asks for no scroll position, so the list stays where the user left
// it.
void VORNMP3MurmurcaseViewControlleriPhone::selectItemWithoutScroll(std::int64_t row)
{
    if (!i_files.isValidRow(row) || !listView)
        return;
    listView->selectRow(ui::IndexPath::make(row), true, ui::ScrollPosition::None);
    expandCell();
}

// Scrolls only when the selected row is out of view. expandCell works on visible rows alone, so an
// off-screen row has to be brought in first.
void VORNMP3MurmurcaseViewControlleriPhone::selectItemR()
{
    if (!i_files.isValidRow(selected) || !listView)
        return;
    auto visible = listView->indexPathsForVisibleRows();
    if (std::find(visible.begin(), visible.end(), ui::IndexPath::make(selected)) == visible.end())
        selectItem(selected);
    expandCell();
}

// The record is remembered by path because its row can change when the list does. If the path is
// no longer listed, the selection stays as it was.
void VORNMP3MurmurcaseViewControlleriPhone::selectRecordingICloud(bool scroll)
{
    if (strLastSelectedICloud.empty())
        return;
    std::int64_t row = getIndTrackByPath(strLastSelectedICloud);
    if (row == -1)
        return;
    selected = row;
    if (scroll)
        selectItem(row);
    else
        selectItemWithoutScroll(row);
}

// The file is checked before strPlayPathName changes, so a missing file leaves the name of the
// last played record in place.
void VORNMP3MurmurcaseViewControlleriPhone::playSelected()
{
    if (!i_files.isValidRow(selected))
        return;
    std::string path = i_files[std::size_t(selected)]->getFileName();
    if (!fnd::FileManager::exists(path))
        return;
    strPlayPathName = path;
    getAudioController().play(strPlayPathName, 0);
}

// Can answer with another row than the one tapped. While recording, or with a closed recording,
// the selection goes to that record's row; during playback in append mode it stays on selected.
// These returns come before selected is changed. If the recorded file is not in the list, the
// tapped row is accepted as usual.
std::optional<ui::IndexPath> VORNMP3MurmurcaseViewControlleriPhone::willSelectRow(ui::TableView& table,
                                                                                  ui::IndexPath indexPath)
{
    std::int32_t state = eAudioState();
    if (isRecordingState(state)) {
        if (std::int64_t row = getIndTrackByPath(strRecordingPathName()); row != -1)
            return ui::IndexPath::make(row);
    }
    if (state == kAudioRecordingClosed || isPlayStateForRecordPauseActive()) {
        if (std::int64_t row = getIndTrackByPath(getAudioController().getFullFileName()); row != -1)
            return ui::IndexPath::make(row);
    }
    if (isPlaybackState(state) && isAppendActive && selected != -1)
        return ui::IndexPath::make(selected);

    // Read before the table changes its selection, since it tells a first tap from a repeated one.
    // A first tap on row 3 only selects it; a second tap on row 3 goes on to playback below.
    std::optional<ui::IndexPath> before = table.indexPathForSelectedRow();
    selected = indexPath.row;
    if (editMode || isAppendActive)
        return indexPath;
    if (selected != -1 && addBookmarkButton)
        addBookmarkButton->setEnabled(true);
    if (!before || before->row != indexPath.row)
        return indexPath;
    // A repeated tap plays from the beginning when stopped, and stops and restarts when playing.
    // While playback is paused it starts nothing.
    if (state == kAudioStopped) {
        playSelected();
    } else if (state == kAudioPlaying) {
        getAudioController().stopFoNextPrev();
        setStopStateAndPlayAgain();
        playSelected();
    }
    return indexPath;
}

void VORNMP3MurmurcaseViewControlleriPhone::moveAppendRangeToSelected()
{
    // The range slider over the whole selected record, both markers at its end.
    isAppendActive = true;
    refreshAppendStateDuringScroll();
    didSelectItemAndMemorize(false);
}

// The entry in checksArray is changed even when the row has no cell on screen; applyCheckMark
// draws the mark from it when the row is next built.
void VORNMP3MurmurcaseViewControlleriPhone::toggleCheck(ui::TableView& table, ui::IndexPath indexPath,
                                                        std::string const& checkImage)
{
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= checksArray.size())
        return;
    std::string& check = checksArray[std::size_t(indexPath.row)];
    auto* cell = dynamic_cast<ViewCelliPadMain*>(table.cellForRow(indexPath));
    if (check == "YES") {
        check = "NO";
        if (cell) {
            cell->setAccessoryType(ui::CellAccessory::None);
            cell->setAccessoryView(nullptr);
        }
    } else if (check == "NO") {
        check = "YES";
        if (cell) {
            cell->setAccessoryType(ui::CellAccessory::Checkmark);
            cell->setAccessoryView(ui::make<ui::ImageView>(ui::Image::named(checkImage)));
        }
    }
}

// Returns early in the states where willSelectRow may have redirected the tap, so the append range
// and the expansion stay untouched while audio is in use.
void VORNMP3MurmurcaseViewControlleriPhone::didSelectRow(ui::TableView& table, ui::IndexPath indexPath)
{
    std::int32_t state = eAudioState();
    if (isRecordingState(state) || (isPlaybackState(state) && isAppendActive))
        return;
    if (editMode) {
        // The set of checked records is frozen during a transfer: the tap is undone and the marks
        // stay as they are.
        if (isTransferBusy()) {
            table.deselectRow(indexPath, true);
            return;
        }
        toggleCheck(table, indexPath, skin_number == 1 ? "check_list1.png" : "check_list.png");
        updateToolBar();
        // The row is deselected because the check mark, not the highlight, shows the choice in
        // edit mode. The calls below still run, but expandCell returns at once in this mode.
        table.deselectRow(indexPath, true);
    }
    if (isAppendActive && i_files.isValidRow(selected) && !isRecordingState(state) && !isPlaybackState(state))
        moveAppendRangeToSelected();
    segmentControlEnable();
    expandCell();
}

// Has a side effect: asking for the height of the selected row also reports it through
// setExpended. In edit mode no row is tall, and nothing is reported.
double VORNMP3MurmurcaseViewControlleriPhone::heightForRow(ui::TableView&, ui::IndexPath indexPath)
{
    bool tall = !editMode && indexPath.row == selected;
    if (tall)
        setExpended(indexPath.row);
    return rowHeight(tall);
}

// --- Swipe delete ---------------------------------------------------------------------------------------------------

bool VORNMP3MurmurcaseViewControlleriPhone::canEditRow(ui::TableView&, ui::IndexPath)
{
    // Refused during any transfer: the delete would move a record the sender may still be reading.
    return eAudioState() == kAudioStopped && !isAppendActive && !isTransferBusy();
}

// Only a delete on a listed row is handled. deleteTracks takes no row, so the index and path of
// the record must be set before it is called.
void VORNMP3MurmurcaseViewControlleriPhone::commitEditingStyle(ui::TableView& table, ui::CellEditingStyle style,
                                                               ui::IndexPath indexPath)
{
    if (style != ui::CellEditingStyle::Delete || !i_files.isValidRow(indexPath.row))
        return;
    // The state may have changed between the swipe and the confirmation.
    if (!canEditRow(table, indexPath))
        return;
    // sendingIndex stays the row being sent; only the single-record menu row is set.
    indexPopUpMode = std::int32_t(getIndTrackByPath(i_files[std::size_t(indexPath.row)]->getFileName()));
    indexPopUpPath = i_files[std::size_t(indexPath.row)]->getFileName();
    deleteTracks();
}

// --- Expansion ------------------------------------------------------------------------------------------------------

void VORNMP3MurmurcaseViewControlleriPhone::setRowButtons(ViewCelliPadMain& cell, std::int64_t row)
{
    ui::Button* four[] = { &cell.shareButton(), &cell.addPhotoButton(), &cell.addNoteButton(), &cell.addTimeButton() };
    if (!editMode && row == selected) {
        for (ui::Button* b : four)
            b->setHidden(false);
        if (isAppendActive && eAudioState() != kAudioRecording)
            cell.editTimesButton().setHidden(false);
        return;
    }
    for (ui::Button* b : four)
        b->setHidden(true);
    cell.editTimesButton().setHidden(true);
}

// Opens the selected row and closes the other visible ones. The buttons shown depend on whether
// audio plays, whether the row is the playing one, and whether append mode is on. They fade only
// when the expansion moves to a new row.
void VORNMP3MurmurcaseViewControlleriPhone::expandCell()
{
    if (editMode || !listView)
        return;
    std::int32_t state = eAudioState();
    // Taken before beginUpdates, because a height request during the update can report the
    // selected row as expanded, and the move would then go unnoticed.
    bool newly = expended != selected;
    listView->beginUpdates();
    for (ui::IndexPath const& path : listView->indexPathsForVisibleRows()) {
        if (!i_files.isValidRow(path.row))
            continue;
        auto* cell = dynamic_cast<ViewCelliPadMain*>(listView->cellForRow(path));
        if (!cell)
            continue;
        ui::Button& share = cell->shareButton();
        ui::Button& photo = cell->addPhotoButton();
        ui::Button& note = cell->addNoteButton();
        ui::Button& time = cell->addTimeButton();
        ui::Button& edit = cell->editTimesButton();
        auto bookmarks = [&](Look l) {
            apply(photo, l);
            apply(note, l);
            apply(time, l);
        };
        // The end state is applied twice, in the animation and again on completion, so the buttons
        // finish with the right look even if the animation was cut short.
        auto fade = [](std::function<void()> end) { ui::View::animate(kFadeDuration, end, [end](bool) { end(); }); };

        if (path.row != selected) {
            for (ui::Button* b : { &share, &photo, &note, &time, &edit })
                b->setHidden(true);
            continue;
        }
        if (isPlaybackState(state)) {
            // The row was already open, so its buttons are simply shown; fading them again would
            // make them flicker on each call.
            if (!newly) {
                for (ui::Button* b : { &share, &photo, &note, &time })
                    b->setHidden(false);
            } else if (fnd::Locale::compare(i_files[std::size_t(path.row)]->getFileName(), strPlayPathName) == 0) {
                // The open row is the one being played: the bookmark buttons fade in from
                // transparent, and sharing is hidden.
                bookmarks({ false, 0 });
                apply(share, { true, 1 });
                fade([&photo, &note, &time, &share] {
                    for (ui::Button* b : { &photo, &note, &time })
                        b->setAlpha(1);
                    share.setAlpha(0);
                });
            } else if (isAppendActive) {
                // Append mode with another record playing: only the times button remains. It
                // starts hidden and transparent, and the fade reveals it.
                apply(edit, { true, 0 });
                for (ui::Button* b : { &share, &photo, &note, &time })
                    b->setHidden(true);
                fade([&edit] {
                    edit.setHidden(false);
                    edit.setAlpha(1);
                });
            } else {
                // Another record is playing, so adding bookmarks to this row is not offered; only
                // sharing fades in.
                bookmarks({ true, 1 });
                apply(share, { false, 0 });
                fade([&photo, &note, &time, &share] {
                    for (ui::Button* b : { &photo, &note, &time })
                        b->setAlpha(0);
                    share.setAlpha(1);
                });
            }
            continue;
        }
        if (newly) {
            apply(share, { false, 0 });
            bookmarks({ false, 0 });
            if (isAppendActive)
                apply(edit, { false, 0 });
            // Copied because the completion runs later, when append mode may have changed; both
            // runs of the end state must treat the times button alike.
            bool withEdit = isAppendActive;
            fade([&share, &photo, &note, &time, &edit, withEdit] {
                for (ui::Button* b : { &share, &photo, &note, &time })
                    b->setAlpha(1);
                if (withEdit)
                    edit.setAlpha(1);
            });
        } else {
            for (ui::Button* b : { &share, &photo, &note, &time })
                b->setHidden(false);
            if (isAppendActive && state != kAudioRecording)
                apply(edit, { false, 1 });
        }
    }
    listView->endUpdates();
}

// --- Bringing the record into view ------------------------------------------------------------------------------

void VORNMP3MurmurcaseViewControlleriPhone::tauchsongLable()
{
    if (!songLable || songLable->text().empty())
        return;
    std::int32_t state = eAudioState();
    if (isRecordingState(state) || isPlaybackState(state)) {
        std::string path = isRecordingState(state) ? strRecordingPathName() : strPlayPathName;
        if (std::int64_t row = getIndTrackByPath(path); row != -1) {
            selected = row;
            selectItem(row);
        }
    } else if (state == kAudioRecordingClosed) {
        std::string path = getAudioController().getFullFileName();
        TrackPtr item = findTrackByPath(path);
        if (!item)
            return;
        // isPlaying is cleared along with setting RecFlag because configureCell tests playing
        // first; otherwise the row would be drawn as playing.
        item->setRecFlag(true);
        item->setIsPlaying(false);
        item->setDuration(0);
        if (std::int64_t row = getIndTrackByPath(path); row != -1) {
            selected = row;
            // The row is rebuilt so that the new flags show, and only then selected, so the
            // selection is applied to the fresh row.
            if (listView) {
                listView->beginUpdates();
                listView->reloadRows({ ui::IndexPath::make(row) }, ui::RowAnimation::None);
                listView->endUpdates();
            }
            selectItem_withAnimation(row, false);
        }
    }
}

// Acts only during playback, running or paused. Reloading drops the table's own selection, so the
// row in selected is selected again afterwards; -1 means there is none.
void VORNMP3MurmurcaseViewControlleriPhone::reloadMainList(fnd::Notification const&)
{
    if (!isPlaybackState(eAudioState()))
        return;
    if (listView)
        listView->reloadData();
    if (selected != -1)
        selectItem(selected);
}
