#pragma once
#include <cstdint>
#include <memory>

#include "VORNMurmurcase/settings/SettingsTab.h"
#include "ui/UI.h"

// The List settings tab: the sort key of the record list, its reverse flag and the play order. The values are
// loaded when the tab is made, so another tab's Done stores them unchanged when this tab was never shown. Main
// thread.
class Tab2Controller : public ui::TableViewController, public SettingsTab {
public:
    Tab2Controller();
    char const* className() const override { return "Tab2Controller"; }

    // The play order of each play row, top to bottom: deliberately not in value order.
    static constexpr std::int32_t kPlayRowValues[5] = { 1, 3, 2, 4, 5 };

    void initAll();
    void viewDidLoad() override;
    unsigned supportedInterfaceOrientations() const override { return ui::OrientationMaskAll; }

    std::int64_t numberOfSections(ui::TableView&) override { return 3; }
    std::int64_t numberOfRows(ui::TableView&, std::int64_t section) override;
    std::string titleForHeader(ui::TableView&, std::int64_t section) override;
    void willDisplayHeaderView(ui::TableView&, ui::View& header, std::int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

    void setSettings() override;

    std::int32_t howToSort = 1;
    bool isReverse = false;
    std::int32_t howToPlay = 3;

private:
    void checkRows();

    std::shared_ptr<ui::TableViewCell> byNameCell, byDurationCell, bySizeCell, byCreationCell, byExtensionCell,
        reverseCell, oneTrackCell, listCell, trackLoopCell, listLoop, randomCell;
};
