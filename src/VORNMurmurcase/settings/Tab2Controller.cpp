/*
 * Lets the user pick one sort key, one play order and a reverse flag from three groups of fixed
 * rows, and shows the picks as checkmarks. The stored values are read into howToSort, howToPlay
 * and isReverse, a tap changes those fields, and checkRows redraws the marks from them. Nothing
 * reaches the settings until setSettings writes the fields, with a copy to the key-value store
 * when isIcloud is set. The order of the rows and of the cell arrays must agree, because positions
 * are turned into values.
 */
#include "VORNMurmurcase/settings/Tab2Controller.h"

#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "VORNMurmurcase/settings/Tab1ControllerMain.h"
#include "VORNMurmurcase/settings/Tab3Controller.h"
#include "foundation/KeyValueStore.h"
#include "foundation/Locale.h"
#include "foundation/UserDefaults.h"

using fnd::localized;

namespace {

// Both orders are numbered 1 to 5, so 0 or 6 counts as no choice and makes initAll take its
// default.
bool isOrderValue(std::int64_t v)
{
    return v >= 1 && v <= 5;
}

void check(ui::TableViewCell& cell, bool on)
{
    cell.setAccessoryType(on ? ui::CellAccessory::Checkmark : ui::CellAccessory::None);
}

}

Tab2Controller::Tab2Controller()
    : ui::TableViewController(ui::TableViewStyle::Grouped),
      SettingsTab(*this, { &typeid(Tab1ControllerMain), &typeid(Tab3Controller) })
{
    tabBarItem().image = ui::Image::named(skin_number == 1 ? "list_tab1.png" : "list_tab.png");
    tabBarItem().title = localized("List");
    tabBarItem().name = "listTab";
    setTitle(localized("List"));
    installBarButtons(true);
    initAll();
}

// Loads the three fields. An unusable sort value becomes 1 (Name) and an unusable play value
// becomes 3, which kPlayRowValues places on the second row, List.
void Tab2Controller::initAll()
{
    auto& defaults = fnd::UserDefaults::standard();
    auto sort = defaults.integerForKey("howToSort");
    howToSort = isOrderValue(sort) ? std::int32_t(sort) : 1;
    auto play = defaults.integerForKey("howToPlay");
    howToPlay = isOrderValue(play) ? std::int32_t(play) : 3;
    isReverse = defaults.boolForKey("isReverse");
}

void Tab2Controller::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    // Reads the settings again, so the marks set by checkRows below start from what is stored.
    initAll();
    tableView()->setName("listSettingsTable");
    applyLook();
    byNameCell = settings::fixedCell("byNameCell", localized("Name"));
    byDurationCell = settings::fixedCell("byDurationCell", localized("Duration"));
    bySizeCell = settings::fixedCell("bySizeCell", localized("Size"));
    byCreationCell = settings::fixedCell("byCreationCell", localized("Creation"));
    byExtensionCell = settings::fixedCell("byExtensionCell", localized("Extension"));
    reverseCell = settings::fixedCell("reverseCell", localized("Reverse"));
    oneTrackCell = settings::fixedCell("oneTrackCell", localized("One track"));
    listCell = settings::fixedCell("listCell", localized("List"));
    trackLoopCell = settings::fixedCell("trackLoopCell", localized("Track loop"));
    listLoop = settings::fixedCell("listLoop", localized("List loop"));
    randomCell = settings::fixedCell("randomCell", localized("Random"));
    for (auto* cell : { &byNameCell, &byDurationCell, &bySizeCell, &byCreationCell, &byExtensionCell, &reverseCell,
                        &oneTrackCell, &listCell, &trackLoopCell, &listLoop, &randomCell }) {
        (*cell)->setBackgroundColor(cellBackground());
        (*cell)->setOpaque(true);
    }
    checkRows();
}

// Rebuilds the marks from the fields, so at most one row of a group is marked. Sort rows match by
// position plus one: howToSort 4 marks Creation. Play rows go through the table: howToPlay 2
// stands at index 2 and marks Track loop. The cells must exist by now, so viewDidLoad calls this
// after making them.
void Tab2Controller::checkRows()
{
    std::shared_ptr<ui::TableViewCell> sortRows[] = { byNameCell, byDurationCell, bySizeCell, byCreationCell,
                                                      byExtensionCell };
    std::shared_ptr<ui::TableViewCell> playRows[] = { oneTrackCell, listCell, trackLoopCell, listLoop, randomCell };
    for (int i = 0; i < 5; ++i) {
        check(*sortRows[i], howToSort == i + 1);
        check(*playRows[i], howToPlay == kPlayRowValues[i]);
    }
    check(*reverseCell, isReverse);
}

std::int64_t Tab2Controller::numberOfRows(ui::TableView&, std::int64_t section)
{
    switch (section) {
    case 0: return 5;
    case 1: return 1;
    case 2: return 5;
    default: return 0;
    }
}

std::string Tab2Controller::titleForHeader(ui::TableView&, std::int64_t section)
{
    if (section == 0)
        return localized("Sorting list");
    if (section == 2)
        return localized("How to play list");
    return {};
}

void Tab2Controller::willDisplayHeaderView(ui::TableView&, ui::View& header, std::int64_t)
{
    if (auto* h = dynamic_cast<ui::TableViewHeaderFooterView*>(&header))
        h->textLabel().setTextColor(headerText());
}

std::shared_ptr<ui::TableViewCell> Tab2Controller::cellForRow(ui::TableView& table, ui::IndexPath indexPath)
{
    std::shared_ptr<ui::TableViewCell> cell;
    // This range check keeps the row a valid index for the five-entry arrays below.
    if (indexPath.row >= 0 && indexPath.row < 5) {
        if (indexPath.section == 0) {
            std::shared_ptr<ui::TableViewCell> rows[] = { byNameCell, byDurationCell, bySizeCell, byCreationCell,
                                                          byExtensionCell };
            cell = rows[indexPath.row];
        } else if (indexPath.section == 1 && indexPath.row == 0) {
            cell = reverseCell;
        } else if (indexPath.section == 2) {
            std::shared_ptr<ui::TableViewCell> rows[] = { oneTrackCell, listCell, trackLoopCell, listLoop, randomCell };
            cell = rows[indexPath.row];
        }
    }
    if (cell)
        return cell;
    cell = table.dequeueReusableCell("Cell");
    return cell ? cell : ui::make<ui::TableViewCell>(ui::CellStyle::Default, "Cell");
}

// A tap changes a field and the marks but stores nothing. In the play group row 1 gives howToPlay
// 3. Tapping a marked sort or play row leaves it marked, while the reverse row flips at every tap.
void Tab2Controller::didSelectRow(ui::TableView& table, ui::IndexPath indexPath)
{
    table.deselectRow(indexPath, true);
    if (indexPath.row < 0 || indexPath.row >= 5)
        return;
    if (indexPath.section == 0)
        howToSort = std::int32_t(indexPath.row) + 1;
    else if (indexPath.section == 1 && indexPath.row == 0)
        isReverse = !isReverse;
    else if (indexPath.section == 2)
        howToPlay = kPlayRowValues[indexPath.row];
    checkRows();
}

void Tab2Controller::setSettings()
{
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setInteger("howToPlay", howToPlay);
    defaults.setInteger("howToSort", howToSort);
    defaults.setBool("isReverse", isReverse);
    // The flag comes from the settings, where Tab3Controller's setSettings puts it, so a switch
    // flipped there counts here once that tab has stored it.
    if (defaults.boolForKey("isIcloud")) {
        auto& store = fnd::KeyValueStore::defaultStore();
        store.setObject("howToPlay", std::int64_t(howToPlay));
        store.setObject("howToSort", std::int64_t(howToSort));
        store.setObject("isReverse", isReverse);
    }
}
