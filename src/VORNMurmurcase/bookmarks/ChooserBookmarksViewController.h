#pragma once
#include <memory>
#include <string>
#include <vector>

#include "VORNMurmurcase/bookmarks/BookmarkItem.h"
#include "ui/UI.h"

// What the chooser drives in the time editor's range mode: the two sliders (ms) and their actions.
class ChooserTimesTarget {
public:
    virtual ~ChooserTimesTarget() = default;
    virtual void setSliderStartTime(float ms) = 0;
    virtual void setSliderStopTime(float ms) = 0;
    virtual void updateAppendTimes() = 0;
    virtual void startSliderAction() = 0;
    virtual void stopSliderAction() = 0;
};

// The list of one record's bookmarks (route first, then by position) from which the time editor takes a start or
// a stop; a tap sets that row and goes back. The rows are read once, at creation. Main thread only.
class ChooserBookmarksViewController : public ui::ViewController,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate {
public:
    // `editor` is not owned; `isForFirstTime` picks the start row, else the stop row.
    ChooserBookmarksViewController(std::string filePath, float fullDuration, std::string audioFile,
                                   ChooserTimesTarget* editor, bool isForFirstTime);
    ~ChooserBookmarksViewController() override;
    char const* className() const override { return "ChooserBookmarksViewController"; }

    bool isForFirstTime;
    float fullTime;
    std::string filePath;
    std::string audioFilePath;
    std::vector<BookmarkItem> i_bookmarks;
    std::shared_ptr<ui::TableView> tableView;

    void reinitBookmarks();
    void loadView() override;
    void viewDidLoad() override;

    std::int64_t numberOfRows(ui::TableView&, std::int64_t) override { return std::int64_t(i_bookmarks.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView&, ui::IndexPath indexPath) override;

private:
    ChooserTimesTarget* m_editor;
};
