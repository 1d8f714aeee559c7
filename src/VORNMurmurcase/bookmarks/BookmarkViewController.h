#pragma once
#include <memory>
#include <string>
#include <vector>

#include "VORNMurmurcase/bookmarks/BookmarkDataFiles.h"
#include "VORNMurmurcase/bookmarks/BookmarkItem.h"
#include "VORNMurmurcase/bookmarks/BookmarkTabsController/BookmarkTabsController.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

// The bookmarks screen of one record: a row per bookmark, each the stretch to the next bookmark in time, renamed,
// deleted, reordered in edit mode or deleted all at once, and written back to the record's bookmark file when the
// screen saves them. A subclass of the main screen with its transport; made for one opening. Main thread only.
class BookmarkViewController : public VORNMP3MurmurcaseViewControlleriPhone {
public:
    // `mainScreen` (not owned) runs the Dropbox uploads the saves ask for; it outlives this screen.
    BookmarkViewController(std::string filePath, float fullDuration, std::string audioFile,
                           VORNMP3MurmurcaseViewControlleriPhone* mainScreen);
    ~BookmarkViewController() override;
    char const* className() const override { return "BookmarkViewController"; }

    std::vector<BookmarkItem> i_bookmarks;
    std::string filePath;
    std::string audioFilePath;
    float fullTime = 0;
    bool isEdit = false;
    std::int64_t currntBookmark = -1;

    // Saves the rows, then loads them again from the file.
    void reinitBookmarks();
    // Writes the rows; false when there were none or the write failed (nothing is queued for Dropbox then).
    bool saveBookmarksToDisk();
    // The note of a row, read once and kept; "" for none.
    std::string noteText(BookmarkItem& row);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // --- States and layout (BookmarkViewController_states.cpp) ------------------------------------------------
    // The controls of this screen only: play and pause, speed, stop, add bookmark, the slider, the time, name and
    // format labels, the state indicator, the play meter and the volume and pan controls.
    void initNewDes() override;
    void setCommonAppearances() override;
    void resize() override;
    void setStopState() override;
    void setPlayState() override;
    void setPausePlayState() override;
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override { return ui::OrientationMaskAll; }
    // Desktop media keys and panels: play and pause serve this screen's record.
    bool remoteControlReceived(ui::RemoteControlEvent event) override;
    void becameForeground(fnd::Notification const&);
    // The speed button's image for an engine rate: "speed08.png", "speed15_ipad1.png"; the image for 1 for any
    // other rate.
    static std::string speedImageName(double rate, bool pad, int skin);
    bool isLandscape = false;   // the tablet's status-bar orientation is landscape

    // --- Route playback (BookmarkViewController_route.cpp) -----------------------------------------------------
    // The rows being played: the screen's own rows while a play runs (ticking acts on it at once), null when
    // stopped.
    std::vector<BookmarkItem> const* bookmarks = nullptr;
    std::shared_ptr<fnd::Timer> progressTimer2;
    void playButtonAction(ui::Control* sender = nullptr) override;
    void startProgressPlay() override;
    void stopProgressPlay() override;
    void updatePlayProgressTime() override;
    // Advances the route once the current ticked stretch is over (p in ms); always false.
    bool needSwitchForRoutePlay(float p);
    void howToPlayList() override;
    void sliderUp(ui::Control* sender = nullptr) override;
    void updateAppendTimes() override;
    // The selected row on the slider again.
    void reselectItem();
    // The row's stretch on the slider: a range (mode 2) when `asRange`, else its start as the progress (mode 0).
    void showRowOnSlider(std::int64_t row, bool asRange);
    void checkBoxViewChangedState(ui::Switch& box);
    void selectItem(std::int64_t row) override;
    void selectItemWithoutScroll(std::int64_t row) override;

    // Edit mode on and off (the right bar button), delete all (asks first), the new name of the tapped row.
    void editButton(ui::Control* sender = nullptr);
    void deleteAllButton(ui::Control* sender = nullptr);
    void textEdit(std::string const& text);
    void clickedButtonAtIndex(ui::AlertView& alert, std::int64_t index) override;

    std::int64_t numberOfRows(ui::TableView&, std::int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    void willDisplayCell(ui::TableView&, ui::TableViewCell&, ui::IndexPath) override {}
    double heightForRow(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<ui::IndexPath> willSelectRow(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView&, ui::IndexPath indexPath) override;
    bool canEditRow(ui::TableView&, ui::IndexPath indexPath) override;
    bool canMoveRow(ui::TableView&, ui::IndexPath) override { return true; }
    void commitEditingStyle(ui::TableView&, ui::CellEditingStyle style, ui::IndexPath indexPath) override;
    void moveRow(ui::TableView&, ui::IndexPath from, ui::IndexPath to) override;

    // --- Editing bookmarks (BookmarkViewController_editing.cpp) ------------------------------------------------
    bool wasAddActionPressed = false;          // the open editor is for a new bookmark
    std::int64_t indexTouchEditBookamrk = -1;  // the row being edited
    std::string editedBookmarkName;            // finds the edited row again after the reload
    // Add: the editor for a new bookmark at the play position (0 when stopped).
    void addAction(ui::Control* sender = nullptr) override;
    // A tap on a row's note or photo area while stopped: the editor for that bookmark.
    void touchNoteCell(ui::View& sender);
    void touchPhotoCell(ui::View& sender);
    void doneButton() override;
    void cancelButton() override;
    // "addedBookmark" from anywhere: the rows again from the file, without saving first.
    void bookmarkWasAdded(fnd::Notification const&);

private:
    void openEditor(ui::View& sender, bool photoTab);
    void doneEdit(BookmarkTabsController& editor);
    // The photo tab's change to the row; true when it marks the rows for a save (a new picture).
    bool editPhoto(BookmarkPhotoSource const& photo, BookmarkItem& row, std::int32_t key, std::string const& folder,
                   std::string const& localData);
    // On a global queue: `write` (when given) creates `fresh` in the local data folder, which then moves into the
    // container's `folder`; the bookmark at `key` takes the name on the main queue (applyDataName).
    void moveIntoContainer(bm::FileWriter write, std::string const& fresh, std::string const& folder,
                           std::string const& localData, std::int32_t key, bool note);
    // Work finished after Done: the bookmark at whole millisecond `key` takes the note (or photo) file `name` and
    // the file is saved; with the bookmark gone, the file in `folder` is removed.
    void applyDataName(std::int32_t key, bool note, std::string const& name, std::string const& folder);

    // Removes the file (never one that exists but could not be read); on success the rows go and "bookmarkSaved"
    // is posted, on failure "delete error" is logged. The table reloads either way.
    void deleteBookmarkFile();
    void configureRow(ui::TableViewCell& cell, std::int64_t row);
    std::string dataFolder() const;
    bool isRow(std::int64_t row) const { return row >= 0 && row < std::int64_t(i_bookmarks.size()); }
    // The next ticked row after `row` in display order, or -1.
    std::int64_t nextTickedRow(std::int64_t row) const;
    // The route moves to `row`: seek to its start, select it and show its stretch.
    void jumpTo(std::int64_t row);
    // Playback stops as a free play ends at the end of the record.
    void endLikeFreePlay();
    void setLayoutIpad();
    void setBarButtonsEnabled(bool enabled);

    VORNMP3MurmurcaseViewControlleriPhone* m_mainScreen;
    Bookmarks::FileState m_fileState = Bookmarks::FileState::Missing;
    std::shared_ptr<ui::Button> m_editButton;
    std::shared_ptr<ui::Button> m_deleteAllButton;
    std::shared_ptr<ui::Button> m_backButton;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // The stopped state's queued reselectItem is still to run (the view load's first selection takes its place).
    bool m_reselectPending = false;
};
