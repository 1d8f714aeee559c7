#pragma once
#include <memory>
#include <string>
#include <vector>

#include "VORNMurmurcase/bookmarks/BookmarkItem.h"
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

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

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

private:
    // Removes the file (never one that exists but could not be read); on success the rows go and "bookmarkSaved"
    // is posted, on failure "delete error" is logged. The table reloads either way.
    void deleteBookmarkFile();
    void configureRow(ui::TableViewCell& cell, std::int64_t row);
    std::string dataFolder() const;

    VORNMP3MurmurcaseViewControlleriPhone* m_mainScreen;
    Bookmarks::FileState m_fileState = Bookmarks::FileState::Missing;
    std::shared_ptr<ui::Button> m_editButton;
};
