// tauchAddBookmark, addAction, addBookmark, placeForNewBookmark, addSpecialBookmark, bookmarkSaved,
// cellButtonPressed, openBookmarksScreen.
#include <cmath>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/bookmarks/BookmarkAdding.h"
#include "VORNMurmurcase/bookmarks/BookmarkViewController.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "VORNMurmurcase/mainscreen/ViewCelliPadMain.h"
#include "audio/Player.h"
#include "foundation/Analytics.h"
#include "foundation/DateFormatter.h"
#include "foundation/Path.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// The parts are joined as they stand, so the folder has to bring its own trailing separator. The
// name is not checked here; the callers run isSafeFileName on it first.
std::string bookmarkFileOf(std::string const& recordName)
{
    return C::getAudioController().bookmarkPath() + recordName + ".bm";
}

}

void C::tauchAddBookmark(ui::Control*)
{
    if (selected != -1)
        addBookmark(0);
}

void C::addAction(ui::Control* sender)
{
    tauchAddBookmark(sender);
}

// Works out the record, position and length for a new bookmark from the audio state. An empty
// result means there is nowhere to put one, and addBookmark then opens no editor. Times are handed
// on in milliseconds.
std::optional<C::NewBookmarkPlace> C::placeForNewBookmark()
{
    auto& audio = getAudioController();
    auto rows = std::int64_t(i_files.size());
    // Shared by the branches that have a record: a null one or an unsafe name gives no place, so
    // the branches needn't test for either.
    auto ofRecord = [](TrackPtr const& record, float time, float duration) -> std::optional<NewBookmarkPlace> {
        if (!record || !fnd::isSafeFileName(record->name()))
            return std::nullopt;
        return NewBookmarkPlace { time, duration, bookmarkFileOf(record->name()) };
    };
    switch (audio.eAudioState()) {
    case 1:
    case 3: {
        if (playingTrackInd < 0 || playingTrackInd >= rows)
            return std::nullopt;
        auto record = i_files[std::size_t(playingTrackInd)];
        // The play position is scaled to milliseconds, so 12.5 becomes 12500, while the record's
        // duration is passed unscaled.
        return ofRecord(record, audio.getCurrentPlayDuration() * 1000, record->duration());
    }
    case 4:
    case 2: {
        // The time recorded so far serves as both position and length, so the bookmark lands at
        // the current end of the recording.
        auto time = float(audio.getCurrentRecordTime());
        return ofRecord(findTrackByPath(strRecordingPathName()), time, float(audio.getCurrentRecordTime()));
    }
    case 5: {
        // The name comes straight from the recording path and no track is looked up, so this state
        // doesn't need the record to be in the list.
        auto name = fnd::path::lastPathComponent(strRecordingPathName());
        if (!fnd::isSafeFileName(name))
            return std::nullopt;
        // The position is the right slider's value, or 0 when there is no progress bar.
        return NewBookmarkPlace { progressBar2 ? float(progressBar2->rightValue()) : 0, float(audio.fullRecTime()),
                                  bookmarkFileOf(name) };
    }
    case 0: {
        // When the stored selection is outside the list, the table's own selected row is used and
        // written back to `selected`, so this lookup can change the screen's state.
        if (selected < 0 || selected >= rows) {
            auto row = listView ? listView->indexPathForSelectedRow() : std::nullopt;
            if (!row || row->row < 0 || row->row >= rows)
                return std::nullopt;
            selected = row->row;
        }
        auto record = i_files[std::size_t(selected)];
        // With nothing playing or recording, the position starts at 0 and the user sets it in the
        // editor.
        return ofRecord(record, 0, record->duration());
    }
    default:
        return std::nullopt;
    }
}

// The event is logged even when no place is found. `kind` goes on as the tab to show first: 0
// time, 1 photo, 2 note.
void C::addBookmark(int kind)
{
    fnd::Analytics::logEvent("Add bk");
    if (auto place = placeForNewBookmark())
        startBookmarksTabs(place->durationMs, place->timeMs, place->bookmarkFile, kind);
}

// Adds a bookmark at the current recording time without opening the editor, so there is no note or
// photo to collect. It needs a selected row, although the record itself is found through the
// recording path.
void C::addSpecialBookmark(fnd::Notification const&)
{
    if (selected == -1)
        return;
    auto record = findTrackByPath(strRecordingPathName());
    if (!record || !fnd::isSafeFileName(record->name()))
        return;
    auto file = bookmarkFileOf(record->name());
    // The name resolves to the minute, so two such bookmarks within the same minute carry the same
    // name.
    auto name = fnd::DateFormatter("yyyy-MM-dd-HH:mm").string(fnd::Date::now());
    if (bm::addSpecialBookmark(file, float(getAudioController().getCurrentRecordTime()), name) && isAutoDropBox)
        autoSaveToDropBoxBookmark(file);
}

// Refreshes the row whose bookmarks changed and then restores the selection. Which row that is
// depends on the audio state: the playing one, the one being recorded or the selected one.
void C::bookmarkSaved(fnd::Notification const&)
{
    auto* table = trackList();
    if (!table)
        return;
    auto chosen = selected;
    auto rows = std::int64_t(i_files.size());
    auto inside = [rows](std::int64_t row) { return row >= 0 && row < rows; };
    std::int64_t reload = -1, reselect = -1;
    switch (getAudioController().eAudioState()) {
    case 1:
    case 3:
        reload = playingTrackInd;
        // If playingTrackInd is -1 and row 4 is selected, no row is reloaded but row 4 is selected
        // again.
        reselect = playingTrackInd >= 0 ? playingTrackInd : chosen;
        break;
    case 4:
    case 2:
        reload = reselect = getIndTrackByPath(strRecordingPathName());
        if (inside(reload))
            if (auto* cell = dynamic_cast<ViewCelliPadMain*>(table->cellForRow(ui::IndexPath::make(reload))))
                cell->stopUpdateSize();
        break;
    case 0:
        reload = reselect = chosen;
        break;
    default:
        // Other states, 5 among them, leave the table alone. Returning here, before beginUpdates,
        // keeps the begin and end calls paired.
        return;
    }
    table->beginUpdates();
    // Either index may be -1 or past the end of the list, so each is checked separately before it
    // reaches the table.
    if (inside(reload))
        table->reloadRows({ ui::IndexPath::make(reload) }, ui::RowAnimation::None);
    if (inside(reselect))
        selectItem(reselect);
    table->endUpdates();
}

// Finds the row by identity: it climbs from the button to the enclosing cell, then looks for the
// row whose cell is that same object. It acts only while audio is stopped and the list is not
// being edited.
void C::cellButtonPressed(ui::Control& sender)
{
    if (eAudioState() != kAudioStopped || editMode || !listView)
        return;
    ui::TableViewCell* owner = nullptr;
    for (ui::View* v = sender.superview(); v && !owner; v = v->superview())
        owner = dynamic_cast<ViewCelliPadMain*>(v);
    // This must come before the loop, since a null owner would match a row for which the table
    // returns no cell.
    if (!owner)
        return;
    for (std::int64_t i = 0; i < std::int64_t(i_files.size()); ++i)
        if (listView->cellForRow(ui::IndexPath::make(i)) == owner) {
            openBookmarksScreen(i);
            return;
        }
}

// Pushes the bookmark list of one record. An invalid row, an absent navigation controller, an
// unsafe name or an iCloud root that gives no path each end the call before a screen is made.
void C::openBookmarksScreen(std::int64_t row)
{
    auto* navigation = navigationController();
    if (!i_files.isValidRow(row) || !navigation)
        return;
    auto const& record = i_files[std::size_t(row)];
    auto file = isIcloud ? LibraryLocations::getBookmarksURL(record->name())
                         : std::optional<std::string>(LibraryLocations::getLocalBookmarksURL(record->name()));
    if (!file || !fnd::isSafeFileName(record->name()))
        return;
    auto screen = std::make_shared<BookmarkViewController>(*file, record->duration(), record->getFileName(), this);
    if (auto* mine = view())
        screen->view()->setFrame(mine->frame());
    navigation->push(screen, true);
    if (selected != -1 && addBookmarkButton)
        addBookmarkButton->setEnabled(true);
}
