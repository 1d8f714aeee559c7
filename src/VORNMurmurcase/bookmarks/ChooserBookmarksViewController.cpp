/*
 * Shows the bookmarks of one recording in a table and hands the start time of the tapped one to an
 * editor, as either end of its slider's range. The rows are read in the constructor, so they are
 * ready before the table asks for cells. A tap sets the chosen end, refreshes the editor's times,
 * runs its slider action and then closes the screen.
 */
#include "VORNMurmurcase/bookmarks/ChooserBookmarksViewController.h"

#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "ui/Application.h"

// The editor is held by a plain pointer and not owned, so it must live as long as a row can be
// tapped; with null, taps do nothing.
ChooserBookmarksViewController::ChooserBookmarksViewController(std::string filePath, float fullDuration,
                                                               std::string audioFile, ChooserTimesTarget* editor,
                                                               bool isForFirstTime)
    : isForFirstTime(isForFirstTime), fullTime(fullDuration), filePath(std::move(filePath)),
      audioFilePath(std::move(audioFile)), m_editor(editor)
{
    i_bookmarks.reserve(100);
    reinitBookmarks();
}

// The table may outlive this object if something else still holds it, so it must not keep pointers
// back here.
ChooserBookmarksViewController::~ChooserBookmarksViewController()
{
    if (tableView) {
        tableView->setDataSource(nullptr);
        tableView->setDelegate(nullptr);
    }
}

// Needs filePath and fullTime to be set already. The reported file state is not kept.
void ChooserBookmarksViewController::reinitBookmarks()
{
    auto state = Bookmarks::FileState::Missing;
    i_bookmarks = bm::loadRows(filePath, fullTime, state);
}

void ChooserBookmarksViewController::loadView()
{
    tableView = ui::make<ui::TableView>(ui::Screen::main().bounds());
    tableView->setName("chooserList");
    tableView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    tableView->setDataSource(this);
    tableView->setDelegate(this);
    setView(tableView);
}

void ChooserBookmarksViewController::viewDidLoad()
{
    // Any skin other than 0 is dark here.
    bool dark = skin_number != 0;
    view()->setBackgroundColor(dark ? ui::Color::blackColor() : ui::Color::whiteColor());
    setExtendsLayoutUnderBars(false);
}

std::shared_ptr<ui::TableViewCell> ChooserBookmarksViewController::cellForRow(ui::TableView& table,
                                                                              ui::IndexPath indexPath)
{
    // The labels are made once per cell and found again by tags 1 and 2. Texts and colours are set
    // on every call, because a reused cell still shows its former row.
    auto cell = table.dequeueReusableCell("CellChooser");
    bool pad = ui::isPad();
    bool dark = skin_number != 0;
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::Default, "CellChooser");
        double width = table.bounds().width();
        auto name = ui::make<ui::Label>(ui::Rect { 12, 0, width * 0.6, 44 });
        name->setTag(1);
        name->setName("chooserName");
        name->setFont(ui::Font::system(pad ? 14 : 18));
        // In a table 320 wide the name covers 12 to 204 and the time 208 to 308.
        auto time = ui::make<ui::Label>(ui::Rect { width * 0.6 + 16, 0, width * 0.4 - 28, 44 });
        time->setTag(2);
        time->setName("chooserTime");
        // Only a phone in landscape gets size 18.
        time->setFont(ui::Font::system(pad || !ui::isLandscape(ui::Application::shared().statusBarOrientation()) ? 14 : 18));
        time->setTextAlignment(ui::TextAlignment::Right);
        cell->contentView().addSubview(name);
        cell->contentView().addSubview(time);
    }
    cell->setBackgroundColor(dark ? ui::Color::blackColor() : ui::Color::whiteColor());
    if (indexPath.row >= 0 && indexPath.row < std::int64_t(i_bookmarks.size())) {
        auto const& row = i_bookmarks[std::size_t(indexPath.row)];
        if (auto* l = cell->contentView().viewWithTagAs<ui::Label>(1)) {
            l->setText(row.name);
            l->setTextColor(dark ? ui::Color::white(0.8) : ui::Color::blackColor());
        }
        if (auto* l = cell->contentView().viewWithTagAs<ui::Label>(2)) {
            l->setText(bm::bookmarkTimeText(row.startTime));
            l->setTextColor(ui::Color::white(0.4));
        }
    }
    return cell;
}

void ChooserBookmarksViewController::didSelectRow(ui::TableView& table, ui::IndexPath)
{
    // The row comes from the table's current selection, not from the argument.
    auto selectedRow = table.indexPathForSelectedRow();
    if (!selectedRow || selectedRow->row < 0 || selectedRow->row >= std::int64_t(i_bookmarks.size()) || !m_editor)
        return;
    // The bookmark's start is used for both ends: a row starting at 5000 sets the stop to 5000
    // when isForFirstTime is false.
    float t = i_bookmarks[std::size_t(selectedRow->row)].startTime;
    if (isForFirstTime)
        m_editor->setSliderStartTime(t);
    else
        m_editor->setSliderStopTime(t);
    // The value must be in the slider before the texts and the action that follow read it.
    m_editor->updateAppendTimes();
    if (isForFirstTime)
        m_editor->startSliderAction();
    else
        m_editor->stopSliderAction();
    // Popping only while on top keeps another screen from being closed instead.
    if (auto* nav = navigationController(); nav && nav->topViewController() == this)
        nav->pop(true);
}
