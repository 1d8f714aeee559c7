#pragma once
#include <memory>
#include <string>
#include <vector>

#include "VORNMurmurcase/library/iPublicUtility/TTrackrInfo.h"
#include "ui/UI.h"

class VORNMP3MurmurcaseViewControlleriPhone;

// The join picker: the records of exactly the checked record's format; picking one asks "conjonction" and "Ok"
// hands both to the main screen's join. Main thread.
class SelectRecordsListController : public ui::TableViewController, public ui::AlertViewDelegate {
public:
    SelectRecordsListController(std::string fileToAdd, std::vector<std::shared_ptr<TTrackrInfo>> arrayOfFiles);
    char const* className() const override { return "SelectRecordsListController"; }

    std::vector<std::shared_ptr<TTrackrInfo>> filesArray;
    std::string fileNameToAdd;   // the checked record: the first part of the join
    std::int64_t selected = -1;
    VORNMP3MurmurcaseViewControlleriPhone* pView = nullptr;   // not owned; outlives the pushed picker
    void setPView(VORNMP3MurmurcaseViewControlleriPhone* screen) { pView = screen; }

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    std::int64_t numberOfRows(ui::TableView&, std::int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView&, ui::IndexPath indexPath) override;
    void clickedButtonAtIndex(ui::AlertView&, std::int64_t index) override;

    // A row's texts: "N. name", the duration, "date / size".
    static std::string durationText(float ms);
    static std::string sizeText(float bytes);
};
