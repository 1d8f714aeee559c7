/*
 * Lets the user pick the second part of a join. The list passed to the constructor is narrowed to
 * joinable records when the view loads, and from then on row numbers index that narrowed list. A
 * tap stores the row in selected and asks for confirmation; the answer arrives in
 * clickedButtonAtIndex, which hands both paths to pView and pops the screen. pView should be set
 * before the view loads, since the row height depends on it.
 */
#include "VORNMurmurcase/editing/SelectRecordsListController.h"

#include "VORNMurmurcase/editing/JoinPicker.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/DateFormatter.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"

SelectRecordsListController::SelectRecordsListController(std::string fileToAdd,
                                                         std::vector<std::shared_ptr<TTrackrInfo>> arrayOfFiles)
    : filesArray(std::move(arrayOfFiles)), fileNameToAdd(std::move(fileToAdd))
{
}

void SelectRecordsListController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    view()->setBackgroundColor(skin_number == 1 ? ui::Color::blackColor() : ui::Color::whiteColor());
    if (auto* nav = navigationController())
        nav->setToolbarHidden(true, false);
    if (tableView())
        tableView()->setName("selectRecordsList");
    if (pView && pView->isIPad && tableView())
        tableView()->setRowHeight(66);
    // Replaces the list in place, before the rows are counted. The headers of the candidates are
    // read here, on the main thread, so a long list delays the opening.
    filesArray = edit::joinCandidates(filesArray, fileNameToAdd);
}

void SelectRecordsListController::viewWillDisappear(bool animated)
{
    ui::TableViewController::viewWillDisappear(animated);
    // Undoes the hiding in viewDidLoad, so that the screen returned to has its toolbar again.
    if (auto* nav = navigationController())
        nav->setToolbarHidden(false, false);
}

std::int64_t SelectRecordsListController::numberOfRows(ui::TableView&, std::int64_t)
{
    return std::int64_t(filesArray.size());
}

std::string SelectRecordsListController::durationText(float ms)
{
    if (ms <= 0)
        return "";
    // The fraction of a second is dropped: 125,900 ms becomes 125 s and reads "02:05", while
    // 3,725,000 ms reads "01:02:05".
    auto const s = std::int64_t(ms / 1000);
    if (s > 3600)
        return fnd::stringWithFormat("%02d:%02d:%02d", s / 3600, (s % 3600) / 60, s % 60);
    return fnd::stringWithFormat("%02d:%02d", s / 60, s % 60);
}

std::string SelectRecordsListController::sizeText(float bytes)
{
    // Decimal units: 1,500,000 bytes reads "1.50 Mb" and 820,000 reads "820.00 Kb".
    return bytes > 1000000 ? fnd::stringWithFormat("%0.2f Mb", bytes / 1000000)
                           : fnd::stringWithFormat("%0.2f Kb", bytes / 1000);
}

std::shared_ptr<ui::TableViewCell> SelectRecordsListController::cellForRow(ui::TableView& table,
                                                                           ui::IndexPath indexPath)
{
    auto cell = table.dequeueReusableCell("ViewCellChoose");
    if (!cell)
        cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::Subtitle, "ViewCellChoose");
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= filesArray.size())
        return cell;
    auto const& item = filesArray[std::size_t(indexPath.row)];
    bool const ext = pView && pView->needToShowExtantionFile;
    std::string const name = ext ? item->name() : fnd::path::deletingPathExtension(item->name());
    // Rows count from 0 and the shown numbers from 1.
    cell->textLabel().setText(fnd::stringWithFormat("%d. %@", int(indexPath.row + 1), name) + "  "
                              + durationText(item->duration()));
    static fnd::DateFormatter const date("yyyy-MM-dd' 'HH:mm:ss");
    if (auto* detail = cell->detailTextLabel())
        detail->setText(date.string(item->creationDate()) + " / " + sizeText(item->size()));
    return cell;
}

void SelectRecordsListController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath)
{
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= filesArray.size())
        return;
    // Kept for clickedButtonAtIndex, which is told the button but not the row.
    selected = indexPath.row;
    table.deselectRow(indexPath, true);
    bool const ext = pView && pView->needToShowExtantionFile;
    auto shown = [ext](std::string const& path) {
        std::string const name = fnd::path::lastPathComponent(path);
        return ext ? name : fnd::path::deletingPathExtension(name);
    };
    // The checked record is named first and the picked one second, the order in which they are
    // joined.
    std::string const message = fnd::stringWithFormat("%@+%@\n\n %@", shown(fileNameToAdd),
                                                      shown(filesArray[std::size_t(selected)]->getFileName()),
                                                      fnd::localized("Tracks will be joined"));
    auto alert = std::make_shared<ui::AlertView>(fnd::localized("conjonction"), message, this,
                                                 fnd::localized("Cancel"),
                                                 std::vector<std::string> { fnd::localized("Ok") });
    alert->show();
}

void SelectRecordsListController::clickedButtonAtIndex(ui::AlertView&, std::int64_t index)
{
    // Index 1 is Ok. The row is checked again because the alert answers after the tap has
    // returned, and without pView there is nobody to run the join.
    if (index != 1 || selected < 0 || std::size_t(selected) >= filesArray.size() || !pView)
        return;
    // The picked record goes first in this call and the checked one second, the reverse of the
    // order in the message.
    pView->fileToAdd(filesArray[std::size_t(selected)]->getFileName(), fileNameToAdd);
    if (auto* nav = navigationController())
        nav->pop(true);
}
