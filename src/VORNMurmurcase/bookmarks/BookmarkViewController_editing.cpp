// Editing bookmarks on the bookmarks screen: addAction, touchNoteCell, touchPhotoCell, openEditor, doneButton,
// doneEdit, editPhoto, moveIntoContainer, cancelButton, bookmarkWasAdded, applyDataName.
#include "VORNMurmurcase/bookmarks/BookmarkViewController.h"

#include <cmath>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/bookmarks/AddBookmark/BookmarkAddPhotoControllerViewController.h"
#include "VORNMurmurcase/bookmarks/BookmarkAddText.h"
#include "VORNMurmurcase/bookmarks/BookmarkAdding.h"
#include "VORNMurmurcase/bookmarks/BookmarkEdit.h"
#include "VORNMurmurcase/bookmarks/BookmarkTabsController/BookmarkTabsController.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/editing/Slider/EditTimesViewController.h"
#include "VORNMurmurcase/library/FolderLayout.h"
#include "foundation/Analytics.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "icloud/FileCoordinator.h"
#include "icloud/Ubiquity.h"
#include "ui/Alert.h"

using B = BookmarkViewController;

namespace {

// Positions are compared by whole milliseconds, with the fraction cut off: 1500.2 and 1500.9 both
// give 1500 and count as the same position. The value has to fit in 32 bits, because converting a
// larger float is undefined.
std::int32_t wholeMs(float ms)
{
    return std::int32_t(std::trunc(ms));
}

// The editor's tabs wrap their screens in navigation controllers, so casting a tab directly to a
// screen type would fail. A child that is not a navigation controller is returned as it is, and
// null stays null, which the casts in doneEdit then skip.
ui::ViewController* topOf(ui::ViewControllerPtr const& child)
{
    auto* nav = dynamic_cast<ui::NavigationController*>(child.get());
    return nav ? nav->topViewController() : child.get();
}

}

// --- Add ----------------------------------------------------------------------------------------------------------

void B::addAction(ui::Control*)
{
    fnd::Analytics::logEvent("Add bk");
    // Makes the next doneButton take the path for a new bookmark instead of doneEdit; doneButton
    // and cancelButton clear it again.
    wasAddActionPressed = true;
    auto& audio = getAudioController();
    float time = 0;
    // The play position comes in seconds and the bookmark times are in milliseconds, so 12.5
    // becomes 12500. In a state other than playing, paused or stopped no editor opens.
    switch (audio.eAudioState()) {
    case kAudioPlaying:
    case kAudioPlaybackPaused:
        time = audio.getCurrentPlayDuration() * 1000;
        break;
    case kAudioStopped:
        time = 0;
        break;
    default:
        return;
    }
    startBookmarksTabs(fullTime, time, filePath, 0);
}

// --- Edit ---------------------------------------------------------------------------------------------------------

void B::touchNoteCell(ui::View& sender)
{
    openEditor(sender, false);
}

void B::touchPhotoCell(ui::View& sender)
{
    openEditor(sender, true);
}

// Goes from the tapped view to its cell and from the cell to a row index, then builds the three
// tabs from that row. The index and the name stored here are what doneEdit later works from.
void B::openEditor(ui::View& sender, bool photoTab)
{
    auto* navigation = navigationController();
    // In the list's edit mode a tap belongs to the row (its rename).
    if (getAudioController().eAudioState() != kAudioStopped || isEdit || !listView || !navigation)
        return;
    // Climbs from the tapped view through its parents and stops at the first table cell, so the
    // tap may land on a view at any depth inside the cell.
    ui::TableViewCell* owner = nullptr;
    for (ui::View* v = &sender; v && !owner; v = v->superview())
        owner = dynamic_cast<ui::TableViewCell*>(v);
    if (!owner)
        return;
    // The cell does not tell its row, so each row's cell is compared with it by pointer until one
    // matches. Without a match the tap is ignored.
    std::int64_t row = -1;
    for (std::size_t i = 0; i < i_bookmarks.size() && row == -1; ++i)
        if (listView->cellForRow(ui::IndexPath::make(std::int64_t(i))) == owner)
            row = std::int64_t(i);
    if (row == -1)
        return;
    auto& item = i_bookmarks[std::size_t(row)];
    // Saving and reloading can put the row at another index, so doneEdit looks for this name to
    // select the bookmark again.
    if (!item.name.empty())
        editedBookmarkName = item.name;
    // Drops the kept text, so that the noteText call below reads the note anew and the editor does
    // not start from an old copy.
    item.currentNoteText.reset();
    // The editor of an existing bookmark: Time (bookmark mode, the row's start), Photo with its picture, then Note
    // with its text.
    auto time = std::make_shared<EditTimesViewController>(fullTime, item.startTime, filePath);
    time->setPVORNMP3MurmurcaseViewControlleriPhone(this);
    BookmarkAddPhotoControllerViewController::Picture picture;
    auto const folder = dataFolder();
    // The stored name is joined to a folder path, so it must first pass as a plain file name. If
    // it does not, or the picture cannot be decoded, `picture` stays null and the editor still
    // opens.
    if (!item.arrPhotoNames.empty() && fnd::isSafeFileName(item.arrPhotoNames[0]) && !folder.empty())
        if (auto decoded = gfx::decodePicture(folder + "/" + item.arrPhotoNames[0]))
            picture = std::make_shared<gfx::Picture const>(std::move(*decoded));
    auto photo = std::make_shared<BookmarkAddPhotoControllerViewController>(std::move(picture));
    auto note = std::make_shared<BookmarkAddText>(noteText(item));
    auto editor = std::make_shared<BookmarkTabsController>();
    editor->setDelegate(bookmarkEditorDelegate());
    editor->setViewControllers({ std::make_shared<ui::NavigationController>(time),
                                 std::make_shared<ui::NavigationController>(photo),
                                 std::make_shared<ui::NavigationController>(note) });
    // The indexes follow the order in which the tabs were set just above: 0 is Time, 1 is Photo, 2
    // is Note.
    editor->setSelectedIndex(photoTab ? 1 : 2);
    // Only a weak reference, which doneButton has to lock; the editor stays alive through the
    // navigation stack it is pushed on next.
    bookmarksTabBarController = editor;
    navigation->push(editor, true);
    indexTouchEditBookamrk = row;
}

void B::doneButton()
{
    if (wasAddActionPressed) {
        VORNMP3MurmurcaseViewControlleriPhone::doneButton();
        wasAddActionPressed = false;
        reinitBookmarks();
        if (listView)
            listView->reloadData();
        // The reload can leave `selected` past the end of the list, so it is checked before the
        // row is selected again.
        if (isRow(selected))
            selectItem(selected);
        return;
    }
    auto editor = bookmarksTabBarController.lock();
    if (!editor)
        return;
    doneEdit(*editor);
}

// Works in a fixed order: the new time is checked, then photo and note are written, then the time
// is put into the row, and one save and reload follows. A refused time therefore returns before a
// photo or note file has been touched.
void B::doneEdit(BookmarkTabsController& editor)
{
    // Pops the editor only while it is the top screen, so that another screen is not popped in its
    // place. The caller's shared pointer keeps `editor` valid after the pop.
    auto close = [this, &editor] {
        if (auto* nav = editor.navigationController(); nav && nav->topViewController() == &editor)
            nav->pop(true);
        bookmarksTabBarController.reset();
    };
    if (!isRow(indexTouchEditBookamrk)) {
        close();
        return;
    }
    auto const index = std::size_t(indexTouchEditBookamrk);
    auto const folder = fnd::path::deletingLastPathComponent(filePath) + "/Data";
    auto const localData = LibraryLocations::getLocalDocURL(lib::kBookmarksDataName);
    if (isIcloud && !icloud::isUbiquitousItem(folder))
        fnd::FileManager::createDirectory(folder, fnd::Intermediates::Yes);
    // Needed for iCloud records too, because a fresh note or photo file is first created here and
    // then moved into the container.
    if (!fnd::FileManager::exists(localData))
        fnd::FileManager::createDirectory(localData, fnd::Intermediates::Yes);

    // The time first: a position another bookmark of the file holds is refused, with the editor left open.
    std::optional<float> newTime;
    // An unchanged time leaves `newTime` empty, which skips both the clash check and the save for
    // a moved bookmark.
    for (auto const& child : editor.viewControllers())
        if (auto* time = dynamic_cast<BookmarkTimeSource*>(topOf(child))) {
            float t = time->bookmarkTime();
            if (t != i_bookmarks[index].startTime)
                newTime = bm::stepBackAtEnd(t, time->durationTime());
        }
    if (newTime) {
        // The edited row is left out, so a shift within its own millisecond is allowed. With
        // another row at 1500.2, a new time of 1500.9 is refused. This also keeps the key below
        // from matching a second row.
        for (std::size_t i = 0; i < i_bookmarks.size(); ++i)
            if (i != index && wholeMs(i_bookmarks[i].startTime) == wholeMs(*newTime)) {
                auto alert = std::make_shared<ui::AlertView>(
                    fnd::localized("Bookmark could not be added!"),
                    fnd::localized("One of your bookmarks has the same position time."), nullptr,
                    fnd::localized("Ok"));
                alert->show();
                editor.startObserving();
                return;
            }
    }

    bool noteChanged = false, timeChanged = false, photoChanged = false;
    // This reference holds only until reinitBookmarks replaces the rows, so it must not be used
    // after that call.
    auto& row = i_bookmarks[index];
    // The bookmark as the later work finds it again: by its position after the edit.
    std::int32_t const key = wholeMs(newTime.value_or(row.startTime));
    // editPhoto stands on the left of the `||` so that it runs even when `photoChanged` is already
    // true; the other way round it would be skipped.
    for (auto const& child : editor.viewControllers())
        if (auto* photo = dynamic_cast<BookmarkPhotoSource*>(topOf(child)); photo && !photo->isPhotoUnchanged())
            photoChanged = editPhoto(*photo, row, key, folder, localData) || photoChanged;
    for (auto const& child : editor.viewControllers()) {
        auto* note = dynamic_cast<BookmarkAddText*>(topOf(child));
        if (!note || !note->textView)
            continue;
        std::string text = note->textView->text();
        if (note->textStringOriginal && fnd::Locale::compare(text, *note->textStringOriginal) == 0)
            continue;
        bm::DataEdit edit { filePath, isIcloud ? folder : localData, row.fileNoteName, fnd::Date::now() };
        // The local write finishes here, so the row can take the returned name at once and the
        // common save below stores it. Without a name the row keeps its old one.
        if (!isIcloud) {
            if (auto name = bm::writeNoteLocal(edit, text))
                row.fileNoteName = *name;
            row.currentNoteText.reset();
            noteChanged = true;
            continue;
        }
        auto ubiquitous = [](std::string const& path) { return icloud::isUbiquitousItem(path); };
        // The record's own note file is overwritten under the same name, so the bookmark file
        // needs no save and only the table is reloaded. Both results are checked, because the
        // coordination can succeed while the write inside it fails.
        if (auto own = bm::ownDataFile(edit, ubiquitous)) {
            icloud::FileCoordinator coordinator;
            bool written = false;
            auto status = coordinator.coordinateWritingItemAtURL(
                folder + "/" + *own, icloud::FileCoordinator::WritingOptions::ForDeleting,
                [&](std::string const& url) {
                    written = fnd::FileManager::writeAtomically(url, bm::encodeNote(text)).ok;
                });
            if (!status.ok || !written)
                fnd::log("Failed to move file33323: %@", status.message);
            row.currentNoteText.reset();
            auto alive = m_alive;
            // The block holds its own share of the flag, so it can test it before touching any
            // member, even if the screen has gone by then.
            fnd::DispatchQueue::main().async([this, alive] {
                if (*alive && listView)
                    listView->reloadData();
            });
            continue;
        }
        // A fresh file written locally and moved into the container; the row takes its name on the main queue.
        moveIntoContainer(bm::bytesWriter(bm::encodeNote(text)), bm::freshNoteName(edit, { folder, localData }),
                          folder, localData, key, true);
    }

    if (newTime) {
        row.startTime = *newTime;
        timeChanged = true;
    }
    // The reload may reorder the rows, so the edited one is searched by name and the first match
    // wins. Without a match `selected` keeps its old value, hence the range check before
    // selecting.
    if (noteChanged || timeChanged || photoChanged) {
        reinitBookmarks();
        if (listView)
            listView->reloadData();
        for (std::size_t i = 0; i < i_bookmarks.size(); ++i)
            if (fnd::Locale::compare(i_bookmarks[i].name, editedBookmarkName) == 0) {
                selected = std::int64_t(i);
                break;
            }
        if (isRow(selected))
            selectItem(selected);
    }
    close();
}

// Returns true for a new picture, even if writing it failed, and false for a removal. Local files
// are handled at once; in iCloud the record's own file is replaced in place, and otherwise a fresh
// file is moved in and named in the row later.
bool B::editPhoto(BookmarkPhotoSource const& photo, BookmarkItem& row, std::int32_t key, std::string const& folder,
                  std::string const& localData)
{
    std::string const old = row.arrPhotoNames.empty() ? std::string() : row.arrPhotoNames[0];
    bm::DataEdit edit { filePath, isIcloud ? folder : localData, old, fnd::Date::now() };
    auto alive = m_alive;
    auto reloadLater = [this, alive] {
        fnd::DispatchQueue::main().async([this, alive] {
            if (*alive && listView)
                listView->reloadData();
        });
    };
    // Refers to the photo tab itself, so it may be called only while this method runs and must not
    // be handed to a queued block.
    auto writer = [&photo](std::string const& path) { return photo.writePhotoPng(path); };
    if (!photo.hasPhoto()) {
        // Removed: the row lets go of its photo; the screen's next save writes it.
        if (!isIcloud) {
            // The row lets go of the name only once the file is really removed; after a failure it
            // still points to its picture.
            if (bm::removePhotoLocal(edit) == bm::Removal::Removed) {
                row.arrPhotoNames.clear();
                if (listView)
                    listView->reloadData();
            }
            return false;
        }
        if (old.empty() || !fnd::isSafeFileName(old) || !icloud::isUbiquitousItem(folder + "/" + old))
            return false;
        // No own file means the photo belongs to another record, so only this row's link to it is
        // cleared.
        if (!bm::ownDataFile(edit, [](std::string const& path) { return icloud::isUbiquitousItem(path); })) {
            row.arrPhotoNames.clear();   // another record's photo stays where it is
            reloadLater();
            return false;
        }
        icloud::FileCoordinator coordinator;
        bool removed = false;
        auto status = coordinator.coordinateWritingItemAtURL(
            folder + "/" + old, icloud::FileCoordinator::WritingOptions::ForDeleting,
            [&](std::string const& url) { removed = fnd::FileManager::remove(url).ok; });
        if (status.ok && removed)
            row.arrPhotoNames.clear();
        else
            fnd::log("Failed to move file337323: %@", status.message);
        reloadLater();
        return false;
    }
    if (!isIcloud) {
        // Writing over the same name leaves further names in the list alone, while a new name
        // replaces the whole list: from {a, b}, a result of a keeps {a, b} and a result of c gives
        // {c}.
        if (auto name = bm::writePhotoLocal(edit, writer)) {
            if (*name == old)
                row.arrPhotoNames[0] = *name;
            else
                row.arrPhotoNames = { *name };
        }
        return true;
    }
    if (auto own = bm::ownDataFile(edit, [](std::string const& path) { return icloud::isUbiquitousItem(path); })) {
        icloud::FileCoordinator coordinator;
        bool written = false;
        // The picture goes to a side file first and then replaces the old one in a single move, so
        // a write that breaks off leaves the old picture in place.
        auto status = coordinator.coordinateWritingItemAtURL(
            folder + "/" + *own, icloud::FileCoordinator::WritingOptions::ForDeleting,
            [&](std::string const& url) { written = writer(url + ".edit") && fnd::FileManager::move(url + ".edit", url, fnd::Replace::Yes).ok; });
        if (!status.ok || !written)
            fnd::log("Failed to move file33323: %@", status.message);
        reloadLater();
        return true;
    }
    // A fresh file written locally and moved into the container; the row takes its name on the main queue. The
    // picture is written here, on the main thread, while the tab still holds it.
    auto fresh = bm::freshPhotoName(edit, { folder, localData });
    if (!bm::createWithoutReplacing(localData + "/" + fresh, writer))
        return true;
    // The empty writer tells moveIntoContainer that the file already exists and only has to be
    // moved.
    moveIntoContainer({}, fresh, folder, localData, key, false);
    return true;
}

// The file work runs off the main thread and touches no member of the screen; only the block
// queued back to the main queue does. The arguments are copied into the blocks because the
// caller's strings may be gone by then. Neither the creation nor the move replaces an existing
// file.
void B::moveIntoContainer(bm::FileWriter write, std::string const& fresh, std::string const& folder,
                          std::string const& localData, std::int32_t key, bool note)
{
    auto alive = m_alive;
    fnd::DispatchQueue::global().async([this, alive, write, fresh, folder, localData, key, note] {
        if (write && !bm::createWithoutReplacing(localData + "/" + fresh, write))
            return;
        bool moved = fnd::FileManager::move(localData + "/" + fresh, folder + "/" + fresh, fnd::Replace::No).ok;
        if (!moved)
            fnd::log(note ? "Failed to move file333: %@" : "Failed to move file33743: %@", fresh);
        // If the screen has gone, no row can take the name, so the moved file is removed again
        // instead of staying behind without a bookmark. After a failed move there is nothing to
        // apply.
        fnd::DispatchQueue::main().async([this, alive, moved, fresh, folder, key, note] {
            if (*alive && moved)
                applyDataName(key, note, fresh, folder);
            else if (moved)
                fnd::FileManager::remove(folder + "/" + fresh);
        });
    });
}

// Searches by position, not by index, because rows may have been deleted, reordered or reloaded
// while the file was being moved. It saves straight away, since the save in doneEdit came before
// the name was known.
void B::applyDataName(std::int32_t key, bool note, std::string const& name, std::string const& folder)
{
    for (auto& row : i_bookmarks)
        if (wholeMs(row.startTime) == key) {
            if (note)
                row.fileNoteName = name;
            else
                row.arrPhotoNames = { name };
            row.currentNoteText.reset();
            saveBookmarksToDisk();
            if (listView)
                listView->reloadData();
            return;
        }
    // The bookmark went meanwhile: the file written for it goes too.
    fnd::FileManager::remove(folder + "/" + name);
}

void B::cancelButton()
{
    // Without this, Done in a later edit of an existing bookmark would be handled as an add.
    wasAddActionPressed = false;
    VORNMP3MurmurcaseViewControlleriPhone::cancelButton();
}

// --- Added elsewhere ----------------------------------------------------------------------------------------------

void B::bookmarkWasAdded(fnd::Notification const&)
{
    // The rows in memory lack the new bookmark, so saving them first would write the old list over
    // it. Indexes and references into the earlier rows no longer hold after this.
    i_bookmarks = bm::loadRows(filePath, fullTime, m_fileState);
    if (listView) {
        listView->reloadData();
        if (isRow(selected)) {
            bool visible = false;
            // A selected row that is already in view is selected without scrolling, so the list
            // does not jump; otherwise it is scrolled to.
            for (auto const& path : listView->indexPathsForVisibleRows())
                visible = visible || path.row == selected;
            if (visible)
                selectItemWithoutScroll(selected);
            else
                selectItem(selected);
        }
    }
    if (i_bookmarks.size() == 2)
        fnd::NotificationCenter::defaultCenter().post("reloadMainList", this);
    // Only a stopped screen is set up again; a running or paused play keeps its controls.
    if (getAudioController().eAudioState() == kAudioStopped)
        setStopState();
}
