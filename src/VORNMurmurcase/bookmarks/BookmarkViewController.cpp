/*
 * Lists the bookmarks of one record and lets the user select, rename, reorder and delete them.
 * i_bookmarks is the working copy of the file: saveBookmarksToDisk writes it, and reinitBookmarks
 * writes it and reads it back, which works out order and stretches anew. m_fileState keeps the
 * outcome of the last load, save or deletion and decides whether the file may be deleted. A tap
 * goes through willSelectRow, which may start playback, and then didSelectRow, which does nothing
 * unless the audio is stopped. Alerts answer through clickedButtonAtIndex.
 */
#include "VORNMurmurcase/bookmarks/BookmarkViewController.h"

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "VORNMurmurcase/bookmarks/BookmarkDataFiles.h"
#include "VORNMurmurcase/bookmarks/BookmarkThumbnails.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "VORNMurmurcase/library/FolderLayout.h"
#include "VORNMurmurcase/mainscreen/PushedScreenBar.h"
#include "foundation/Analytics.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Path.h"
#include "foundation/UserDefaults.h"
#include "icloud/Ubiquity.h"

namespace {

// Tags by which configureRow finds the subviews that cellForRow put into a cell, also when the
// cell is reused for another row.
enum CellTag : std::int64_t { kName = 1, kStart = 2, kStop = 3, kCheck = 4, kPhoto = 5, kNote = 6 };

}

BookmarkViewController::BookmarkViewController(std::string filePath, float fullDuration, std::string audioFile,
                                               VORNMP3MurmurcaseViewControlleriPhone* mainScreen)
    : VORNMP3MurmurcaseViewControlleriPhone(WithoutCreationSteps {}), filePath(std::move(filePath)),
      audioFilePath(std::move(audioFile)), fullTime(fullDuration), m_mainScreen(mainScreen)
{
    auto& defaults = fnd::UserDefaults::standard();
    isAutoDropBox = defaults.boolForKey("isAutoDropBox");
    // Both switches must be on; with either one off, notes and photos are looked up in the local
    // folder.
    isIcloud = defaults.boolForKey("isIcloud") && defaults.boolForKey("isFullIcloud");
    isIPad = ui::isPad();
    i_bookmarks.reserve(100);
    // The list is still empty here, so the save inside writes nothing and the call just loads the
    // file. It needs filePath and fullTime, which the initializer list has set.
    reinitBookmarks();
    fnd::NotificationCenter::defaultCenter().addObserver(this, "addedBookmark",
                                                         [this](fnd::Notification const& n) { bookmarkWasAdded(n); });
}

BookmarkViewController::~BookmarkViewController()
{
    *m_alive = false;
    fnd::invalidate(progressTimer2);
    // Removes in one call whatever handlers are registered for this object, as they capture
    // `this`.
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
}

// Gives "" when iCloud is in use but its folder cannot be had, so callers must test for an empty
// path before adding a file name to it.
std::string BookmarkViewController::dataFolder() const
{
    if (isIcloud)
        return LibraryLocations::getDocURL(lib::kBookmarksDataName).value_or("");
    return LibraryLocations::getLocalDocURL(lib::kBookmarksDataName);
}

// The save must come first, or changes held only in memory would be lost to the reload. The reload
// recomputes each stretch: once the bookmark at 1000 ms is gone from 0, 1000 and 5000, the first
// row ends at 5000. Its rows are new objects, so references and row numbers taken before the call
// no longer hold.
void BookmarkViewController::reinitBookmarks()
{
    saveBookmarksToDisk();
    i_bookmarks = bm::loadRows(filePath, fullTime, m_fileState);
}

// False for an empty list as well as for a failed write; in both cases the file state stays what
// it was and no upload is asked for.
bool BookmarkViewController::saveBookmarksToDisk()
{
    if (!bm::saveRows(i_bookmarks, filePath))
        return false;
    // After a successful write the file holds these rows, so a former Unreadable no longer blocks
    // its deletion.
    m_fileState = Bookmarks::FileState::Read;
    if (isAutoDropBox && m_mainScreen)
        m_mainScreen->autoSaveToDropBoxBookmark(filePath);
    return true;
}

// Reads the note when the row is first shown and keeps it in the row. A missing note is kept as an
// empty string, so that lookup is not repeated either.
std::string BookmarkViewController::noteText(BookmarkItem& row)
{
    if (!row.currentNoteText) {
        auto folder = dataFolder();
        // A missing folder or a name that isSafeFileName turns down counts as no note, and the
        // file is not touched.
        bool there = !folder.empty() && fnd::isSafeFileName(row.fileNoteName)
            && (isIcloud ? icloud::isUbiquitousItem(folder + "/" + row.fileNoteName)
                         : fnd::FileManager::exists(folder + "/" + row.fileNoteName));
        row.currentNoteText = there ? bm::readNote(folder, row.fileNoteName) : std::string();
    }
    return *row.currentNoteText;
}

void BookmarkViewController::deleteBookmarkFile()
{
    // The state is tested first, so a file that could not be read is not removed. The rows are
    // cleared only once the removal succeeded; otherwise list and file both stay as they were.
    if (bm::mayDeleteFile(m_fileState) && fnd::FileManager::remove(filePath).ok) {
        i_bookmarks.clear();
        m_fileState = Bookmarks::FileState::Missing;
        fnd::NotificationCenter::defaultCenter().post("bookmarkSaved", this);
    } else {
        fnd::log("delete error");
    }
    if (listView)
        listView->reloadData();
}

void BookmarkViewController::viewDidLoad()
{
    VORNMP3MurmurcaseViewControlleriPhone::viewDidLoad();
    fnd::Analytics::logEvent("Open BK");
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.addObserver(this, "becameForeground", [this](fnd::Notification const& n) { becameForeground(n); });
    center.addObserver(this, ui::Application::kWillResignActive,
                       [this](fnd::Notification const&) { setInBackgroundFlag(); });
    if (addBookmarkButton) {
        // Drops the actions this object already has on the button, so a tap runs addAction and
        // nothing besides.
        addBookmarkButton->removeTarget(this);
        addBookmarkButton->addTarget(this, [this](ui::Control& c) { addAction(&c); }, ui::TouchUpInside);
    }
    if (isIPad) {
        center.addObserver(this, "dissmisPopOver", [this](fnd::Notification const& n) { dissmisPopOver(n); });
        center.addObserver(this, ui::Device::kOrientationDidChange, [this](fnd::Notification const&) {
            isLandscape = ui::isLandscape(ui::Application::shared().statusBarOrientation());
        });
    }
    if (progressBar2) {
        progressBar2->setViewController(this);
        connectProgressSlider();
    }
    if (!isAdvancedMode)
        for (ui::View* v : std::initializer_list<ui::View*> { volumeSlider.get(), panSlider.get(), volumeValueLable.get(),
                                                              panValueLable.get(), volumeIcon.get(), panIcon.get() })
            if (v)
                v->setHidden(true);
    // Made transparent rather than hidden, so a later change of their hidden flag does not bring
    // them into view.
    for (ui::View* v : std::initializer_list<ui::View*> { playRecPauseInd.get(), infoTrack.get(),
                                                          static_cast<ui::View*>(levelPlay.get()) })
        if (v)
            v->setAlpha(0);
    if (listView) {
        listView->setRowHeight(heightForRow(*listView, {}));
        // Renaming depends on this: in edit mode a tap must still reach didSelectRow, which opens
        // the name dialog.
        listView->setAllowsSelectionDuringEditing(true);
    }

    // The label is spoken by accessibility and not drawn, since the buttons get no title here.
    auto barButton = [this](char const* name, char const* label, std::function<void()> action) {
        auto b = ui::make<ui::Button>();
        b->setName(name);
        b->setAccessibilityLabel(fnd::localized(label));
        b->setFrame({ 0, 0, 44, 44 });
        b->addTarget(this, [action](ui::Control&) { action(); }, ui::TouchUpInside);
        return b;
    };
    m_editButton = barButton("editButton", "Edit bookmarks", [this] { editButton(m_editButton.get()); });
    m_deleteAllButton = barButton("deleteAllButton", "Delete all bookmarks", [this] { deleteAllButton(); });
    m_backButton = barButton("backButton", "Back", [this] {
        // Pops only while this screen is on top, so a second tap during the transition does not
        // take another screen away.
        if (auto* nav = navigationController(); nav && nav->topViewController() == this)
            nav->pop(true);
    });
    navigationItem().setRightBarButtonItems({ std::make_shared<ui::BarButtonItem>(m_deleteAllButton),
                                              std::make_shared<ui::BarButtonItem>(m_editButton) });
    navigationItem().setHidesBackButton(true);
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(m_backButton));
    isEdit = false;
    setStopState();

    // The table must know its rows before one of them can be selected below.
    if (listView)
        listView->reloadData();
    if (!i_bookmarks.empty()) {
        // The first row marked as default is selected, or row 0 when none is marked.
        std::int64_t first = 0;
        for (std::size_t i = 0; i < i_bookmarks.size(); ++i)
            if (i_bookmarks[i].isDefault) {
                first = std::int64_t(i);
                break;
            }
        selected = first;
        if (listView)
            listView->selectRow(ui::IndexPath::make(first), false, ui::ScrollPosition::None);
        // Shown as a range even when unticked, in place of the stopped state's reselection.
        m_reselectPending = false;
        showRowOnSlider(first, true);
    }
    showRecordName(audioFilePath);
    if (speedButton) {
        speedButton->setHidden(false);
        speedButton->setEnabled(true);
        speedButton->setImage(ui::Image::named(speedImageName(getAudioController().speedRate(), isIPad, skin_number)));
    }
}

void BookmarkViewController::viewWillAppear(bool animated)
{
    dressPushedScreenBar(*this, skin_number == 1);
    VORNMP3MurmurcaseViewControlleriPhone::viewWillAppear(animated);
}

void BookmarkViewController::viewWillDisappear(bool animated)
{
    // An empty list means the file should go too; deleteBookmarkFile still refuses when the list
    // is empty because the file could not be read.
    if (i_bookmarks.empty())
        deleteBookmarkFile();
    // Clearing the marks before setting one leaves exactly one default row. Without a valid
    // selection the marks stay as they were loaded.
    if (selected >= 0 && selected < std::int64_t(i_bookmarks.size())) {
        for (auto& row : i_bookmarks)
            row.isDefault = false;
        i_bookmarks[std::size_t(selected)].isDefault = true;
    }
    // Stores the default mark and any reordering, since moveRow does not save. With no rows
    // nothing is written, so a file deleted above is not created again.
    saveBookmarksToDisk();
    VORNMP3MurmurcaseViewControlleriPhone::viewWillDisappear(animated);
}

// --- Rows ----------------------------------------------------------------------------------------------------------

std::int64_t BookmarkViewController::numberOfRows(ui::TableView&, std::int64_t)
{
    return std::int64_t(i_bookmarks.size());
}

double BookmarkViewController::heightForRow(ui::TableView&, ui::IndexPath)
{
    return isIPad ? 110 : 88;
}

// Subviews and their handlers are made once per cell; what depends on the row is left to
// configureRow, which runs for new and reused cells alike.
std::shared_ptr<ui::TableViewCell> BookmarkViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath)
{
    char const* identifier = "CellViewBookmark";
    auto cell = table.dequeueReusableCell(identifier);
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::Default, identifier);
        auto& content = cell->contentView();
        double width = table.bounds().width();
        auto label = [&](std::int64_t tag, char const* name, ui::Rect frame, ui::Font font) {
            auto l = ui::make<ui::Label>(frame);
            l->setTag(tag);
            l->setName(name);
            l->setFont(font);
            content.addSubview(l);
            return l;
        };
        // The tablet's 22-point times need wider labels.
        double const timeWidth = isIPad ? 140 : 80;
        double const timeY = isIPad ? 34 : 30, timeHeight = isIPad ? 26 : 20;
        // In a table 320 wide the text runs from 62 to 224 and the photo starts at 232, so a long
        // name stays clear of it.
        label(kName, "nameLabel", { 62, 4, width - 158, isIPad ? 28.0 : 24.0 }, ui::Font::system(18));
        label(kStart, "startLabel", { 62, timeY, timeWidth, timeHeight }, ui::Font::monospacedDigitSystem(14));
        label(kStop, "stopLabel", { 66 + timeWidth, timeY, timeWidth, timeHeight }, ui::Font::monospacedDigitSystem(14));
        // The note sits below the row's middle, where a tap on the row selects it.
        auto note = label(kNote, "noteLabel", { 62, isIPad ? 64.0 : 52.0, width - 158, isIPad ? 42.0 : 32.0 },
                          ui::Font::system(12));
        note->setNumberOfLines(2);
        note->setUserInteractionEnabled(true);
        // The handler is given the tapped view and not a row number, because a reused cell shows
        // different rows over time.
        auto tapOn = [this](ui::View& area, void (BookmarkViewController::*touch)(ui::View&)) {
            auto tap = std::make_shared<ui::TapGestureRecognizer>();
            ui::View* where = &area;
            tap->addTarget(this, [this, where, touch](ui::GestureRecognizer& g) {
                // Acts at the end of the gesture, so one tap calls the method once.
                if (g.state() == ui::GestureRecognizer::State::Ended)
                    (this->*touch)(*where);
            });
            area.addGestureRecognizer(tap);
        };
        tapOn(*note, &BookmarkViewController::touchNoteCell);
        auto check = ui::make<ui::Switch>(ui::Rect { 6, 28, 51, 31 });
        check->setTag(kCheck);
        check->setName("checkBox");
        check->addTarget(this, [this](ui::Control& c) { checkBoxViewChangedState(static_cast<ui::Switch&>(c)); },
                         ui::ValueChanged);
        content.addSubview(check);
        auto photo = ui::make<ui::ImageView>(ui::Rect { width - 88, 4, 80, 80 });
        photo->setTag(kPhoto);
        photo->setName("photoView");
        photo->setUserInteractionEnabled(true);
        tapOn(*photo, &BookmarkViewController::touchPhotoCell);
        content.addSubview(photo);
    }
    configureRow(*cell, indexPath.row);
    return cell;
}

// Sets colours, fonts, texts and images on every call, because a reused cell still carries those
// of the row it showed before.
void BookmarkViewController::configureRow(ui::TableViewCell& cell, std::int64_t row)
{
    if (row < 0 || row >= std::int64_t(i_bookmarks.size()))
        return;
    auto& item = i_bookmarks[std::size_t(row)];
    auto& content = cell.contentView();
    // The skin's row colours and the device's fonts.
    bool const dark = skin_number == 1;
    auto background = [](ui::Color c) {
        auto v = ui::make<ui::View>();
        v->setBackgroundColor(c);
        return v;
    };
    cell.setBackgroundColor(dark ? ui::Color::blackColor() : ui::Color::whiteColor());
    content.setBackgroundColor(ui::Color::clearColor());
    cell.setBackgroundView(background(dark ? ui::Color::blackColor() : ui::Color::whiteColor()));
    cell.setSelectedBackgroundView(background(dark ? ui::Color::grayColor() : ui::Color::white(0.9)));
    ui::Font const timeFont = isIPad ? font_time_ipad
        : isShowingLandscapeView    ? font_time_iphone
                                    : font_time_bookmark_iphone;
    ui::Color const dim = isIPad ? time_color_bookmark_iphone : ui::Color::white(0.6);
    if (auto* l = content.viewWithTagAs<ui::Label>(kName)) {
        l->setText(item.name);
        l->setFont(isIPad ? font_track_ipad : font_track_iphone);
        l->setTextColor(dark ? ui::Color::white(0.8) : ui::Color::blackColor());
    }
    if (auto* l = content.viewWithTagAs<ui::Label>(kStart)) {
        l->setText(bm::bookmarkTimeText(item.startTime));
        l->setFont(timeFont);
        l->setTextColor(dark ? ui::Color::white(0.8) : ui::Color::blackColor());
    }
    if (auto* l = content.viewWithTagAs<ui::Label>(kStop)) {
        // A stop time of 0 is shown as "00:00,00", while the start label above uses the shorter
        // default "0:00,00".
        l->setText(bm::bookmarkTimeText(item.stopTime, "00:00,00"));
        l->setFont(timeFont);
        l->setTextColor(dim);
    }
    if (auto* l = content.viewWithTagAs<ui::Label>(kNote)) {
        l->setFont(timeFont);
        l->setTextColor(dim);
        l->setHighlightedTextColor(dark ? ui::Color::whiteColor() : ui::Color::blackColor());
    }
    if (auto* s = content.viewWithTagAs<ui::Switch>(kCheck))
        s->setOn(item.needToPlay);
    // May read the note file, but only on the row's first display; later calls take the text kept
    // in the row.
    if (auto* l = content.viewWithTagAs<ui::Label>(kNote))
        l->setText(noteText(item));
    if (auto* p = content.viewWithTagAs<ui::ImageView>(kPhoto)) {
        auto folder = dataFolder();
        // Only the first photo is shown. The placeholder stands in when there is no photo name,
        // the name is turned down or the folder is missing.
        if (!item.arrPhotoNames.empty() && fnd::isSafeFileName(item.arrPhotoNames[0]) && !folder.empty())
            p->setImage(BookmarkThumbnails::shared().thumbnail(folder, item.arrPhotoNames[0], p->bounds().size,
                                                               ui::Screen::main().scale()));
        else
            p->setImage(ui::Image::named(isIPad ? "photo_def_bookmark_ipad1.png"
                                                : isShowingLandscapeView ? "photo_def_bookmark_iphone_land1.png"
                                                                         : "photo_def_bookmark_iphone1.png"));
    }
}

std::optional<ui::IndexPath> BookmarkViewController::willSelectRow(ui::TableView&, ui::IndexPath indexPath)
{
    // The old value is kept for the comparison because `selected` has to name the tapped row
    // before playback starts. With row 3 selected, another tap on row 3 plays it, while a tap on
    // row 4 just moves the selection.
    auto previous = selected;
    selected = indexPath.row;
    // A second tap plays the row; in edit mode it renames the row again instead.
    if (previous == indexPath.row && !isEdit && getAudioController().eAudioState() == kAudioStopped)
        playButtonAction(nullptr);
    return indexPath;
}

void BookmarkViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath)
{
    // Also ends the second tap of willSelectRow once that has started playback, so slider and time
    // label are not reset under it.
    if (getAudioController().eAudioState() != kAudioStopped)
        return;
    // textEdit renames the row stored here, so it must be set before the dialog opens.
    currntBookmark = indexPath.row;
    if (!isRow(indexPath.row))
        return;
    if (!isEdit) {
        showRowOnSlider(indexPath.row, i_bookmarks[std::size_t(indexPath.row)].needToPlay);
        if (currentTime) {
            currentTime->setEnabled(true);
            currentTime->setHidden(false);
        }
        return;
    }
    // The row at 0 ms gets no dialog, so its name cannot be changed here.
    if (i_bookmarks[std::size_t(indexPath.row)].startTime != 0)
        showDialog(i_bookmarks[std::size_t(indexPath.row)].name);
    table.deselectRow(indexPath, true);
}

bool BookmarkViewController::canEditRow(ui::TableView&, ui::IndexPath)
{
    // A delete under a running route would leave its index past the list.
    return getAudioController().eAudioState() == kAudioStopped;
}

void BookmarkViewController::commitEditingStyle(ui::TableView& table, ui::CellEditingStyle style,
                                                ui::IndexPath indexPath)
{
    // The audio state is tested again, since playback may have started after canEditRow allowed
    // the deletion.
    if (style != ui::CellEditingStyle::Delete || indexPath.row < 0
        || indexPath.row >= std::int64_t(i_bookmarks.size()) || getAudioController().eAudioState() != kAudioStopped)
        return;
    // The row leaves the list before the table is told, because the table then asks for the row
    // count and expects it to be one lower.
    i_bookmarks.erase(i_bookmarks.begin() + std::ptrdiff_t(indexPath.row));
    table.deleteRows({ indexPath }, ui::RowAnimation::Fade);
    // Saves the rest and recomputes the stretches. An empty list must skip this: the save would
    // write nothing and the reload would bring the deleted row back from the file.
    if (!i_bookmarks.empty()) {
        reinitBookmarks();
        table.reloadData();
    }
    // Needs the stretches just recomputed. In a record of 60000 ms with rows at 0 and 5000,
    // deleting the second leaves one row from 0 to 60000, which counts as nothing, so the file and
    // that last row go as well.
    if (bm::deleteLeavesNothing(i_bookmarks, fullTime))
        deleteBookmarkFile();
}

// `to` is the position after the removal: moving row 0 of A, B, C to 2 first leaves B, C and then
// inserts at the end, giving B, C, A. As `to` is below the old count, it is at most the shortened
// list's end and valid for insert. The new order also sets the play order of the ticked rows at
// the next save.
void BookmarkViewController::moveRow(ui::TableView&, ui::IndexPath from, ui::IndexPath to)
{
    auto n = std::int64_t(i_bookmarks.size());
    if (from.row < 0 || from.row >= n || to.row < 0 || to.row >= n)
        return;
    auto item = std::move(i_bookmarks[std::size_t(from.row)]);
    i_bookmarks.erase(i_bookmarks.begin() + std::ptrdiff_t(from.row));
    i_bookmarks.insert(i_bookmarks.begin() + std::ptrdiff_t(to.row), std::move(item));
}

// --- Names, edit mode, delete all ----------------------------------------------------------------------------------

void BookmarkViewController::textEdit(std::string const& text)
{
    if (text.empty()) {
        showAlert(fnd::localized("Alert"), fnd::localized("Please enter the string"));
        return;
    }
    if (currntBookmark < 0 || currntBookmark >= std::int64_t(i_bookmarks.size()))
        return;
    i_bookmarks[std::size_t(currntBookmark)].name = text;
    // Saved without reading the file back, as a name affects neither order nor stretches.
    saveBookmarksToDisk();
    if (listView)
        listView->reloadData();
}

// Alerts are told apart by their localized titles, so a title changed where the alert is made has
// to be changed here too.
void BookmarkViewController::clickedButtonAtIndex(ui::AlertView& alert, std::int64_t index)
{
    if (alert.title() == fnd::localized("Confirmation")) {
        // Index 0 is Cancel and index 1 is Delete, in the order deleteAllButton gives them.
        if (index != 1)
            return;
        deleteBookmarkFile();
        setStopState();
        if (songLable)
            songLable->setText("");
        if (currentTime)
            currentTime->setText("");
        if (m_editButton)
            m_editButton->setEnabled(false);
        if (playButton)
            playButton->setEnabled(false);
        return;
    }
    if (index == 0) {
        wasPressedCancel = true;
        return;
    }
    if (index == 1 && alert.title() == fnd::localized("Edit name:")) {
        // A missing field counts as empty text, for which textEdit shows its own alert and leaves
        // the name alone.
        auto* field = alert.textFieldAtIndex(0);
        textEdit(field ? field->text() : std::string());
    }
    wasPressedCancel = false;
}

void BookmarkViewController::editButton(ui::Control*)
{
    // Also stops calls from code while the button is disabled, as it is after all bookmarks were
    // deleted.
    if (!m_editButton || !m_editButton->isEnabled() || !listView)
        return;
    isEdit = !isEdit;
    m_editButton->setImage(ui::Image::named(isEdit ? (skin_number == 1 ? "edit_active1.png" : "edit_active.png")
                                                   : (skin_number == 1 ? "edit1.png" : "edit.png")));
    listView->setEditing(isEdit, true);
    if (isEdit) {
        if (progressBar2)
            progressBar2->setHidden(true);
        if (currentTime)
            currentTime->setHidden(true);
        // Removes just the highlight; `selected` keeps its row, so the default mark is still set
        // when the screen is left.
        if (auto row = listView->indexPathForSelectedRow())
            listView->deselectRow(*row, false);
        return;
    }
    // Reached on leaving edit mode: a list emptied meanwhile takes its file with it.
    if (i_bookmarks.empty())
        deleteBookmarkFile();
}

// Only asks; the deletion happens in clickedButtonAtIndex, which gets the answer because `this` is
// passed as the alert's delegate.
void BookmarkViewController::deleteAllButton(ui::Control*)
{
    auto alert = std::make_shared<ui::AlertView>(fnd::localized("Confirmation"), fnd::localized("Delete all bookmarks?"),
                                                 this, fnd::localized("Cancel"),
                                                 std::vector<std::string> { fnd::localized("Delete") });
    alert->show();
}
