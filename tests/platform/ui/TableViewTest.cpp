/*
 * Checks how a table lays out its rows, reuses cells, selects, scrolls, deletes and edits, by what
 * it asks of its model and what it then shows. Model is both data source and delegate and notes
 * the rows it is asked about, so a test can tell when the table asks and not just what comes out.
 * The table does its layout late: tests call layoutIfNeeded, or ask for something that needs it,
 * before they clear those notes. Most tests use 30 rows of 44 points in a table 440 high, which is
 * ten rows to a page.
 */
#include "UiTest.h"

using namespace ui;
using ui_test::UiTest;

namespace {

// A table model that records what the table asks.
struct Model : TableViewDataSource, TableViewDelegate {
    std::vector<std::string> rows;
    std::map<std::int64_t, double> heights;   // row -> height; others 44
    // When set, a tap on any row selects this one instead.
    std::optional<std::int64_t> redirectTo;
    std::vector<std::int64_t> cellsAsked;
    std::vector<std::int64_t> heightsAsked;
    std::vector<std::int64_t> selected;
    std::vector<std::int64_t> committed;
    int cellsMade = 0;
    bool editable = true;

    std::int64_t numberOfRows(TableView&, std::int64_t) override { return std::int64_t(rows.size()); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& t, IndexPath p) override
    {
        cellsAsked.push_back(p.row);
        auto cell = t.dequeueReusableCell("Row");
        // An empty pool is the one case that makes a cell, so cellsMade tells how well cells are
        // reused.
        if (!cell) {
            cell = make<TableViewCell>(CellStyle::Default, "Row");
            ++cellsMade;
        }
        // Set for reused cells too, since they come back with the text of their former row.
        cell->textLabel().setText(rows[std::size_t(p.row)]);
        return cell;
    }
    double heightForRow(TableView&, IndexPath p) override
    {
        heightsAsked.push_back(p.row);
        auto it = heights.find(p.row);
        // Both branches give a double: 44 unless the row is listed in heights.
        return it == heights.end() ? 44 : it->second;
    }
    std::optional<IndexPath> willSelectRow(TableView&, IndexPath p) override
    {
        return redirectTo ? IndexPath::make(*redirectTo) : p;
    }
    void didSelectRow(TableView&, IndexPath p) override { selected.push_back(p.row); }
    bool canEditRow(TableView&, IndexPath) override { return editable; }
    void commitEditingStyle(TableView& t, CellEditingStyle, IndexPath p) override
    {
        committed.push_back(p.row);
        // The model drops the row before the table is told, so that the row count the table then
        // asks for already fits the deletion.
        rows.erase(rows.begin() + p.row);
        t.deleteRows({ p }, RowAnimation::Fade);
    }
};

class UiTableViewTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        for (int i = 0; i < 30; ++i)
            model.rows.push_back("Rec " + std::to_string(i));
        window = make<Window>();
        table = make<TableView>(Rect { 0, 20, 320, 440 });
        table->setName("listView");
        table->setDataSource(&model);
        table->setDelegate(&model);
        window->addSubview(table);
        window->makeKeyAndVisible();
    }

    std::vector<std::int64_t> visibleRows()
    {
        std::vector<std::int64_t> out;
        for (auto p : table->indexPathsForVisibleRows())
            out.push_back(p.row);
        return out;
    }

    // Declared before the table, and so destroyed after it, because the table is given plain
    // pointers to it.
    Model model;
    std::shared_ptr<Window> window;
    std::shared_ptr<TableView> table;
};

// Includes both ends: range(0, 7) has eight rows.
std::vector<std::int64_t> range(std::int64_t from, std::int64_t to)
{
    std::vector<std::int64_t> v;
    for (auto i = from; i <= to; ++i)
        v.push_back(i);
    return v;
}

}

TEST_F(UiTableViewTest, VisibleRowsFollowTheOffsetAndVariableHeights)
{
    model.heights = { { 0, 88 }, { 3, 110 } };
    table->reloadData();
    // 88 + 44 + 44 + 110 = 286, then 44 each: rows 4..7 end at 462 > 440.
    EXPECT_EQ(visibleRows(), range(0, 7));
    EXPECT_EQ(table->rectForRow(IndexPath::make(4)), (Rect { 0, 286, 320, 44 }));

    struct Case {
        double offset;
        std::vector<std::int64_t> rows;
    };
    // From row 4 on a row starts at 44 * row + 110, because of the two tall ones. At 285.5 the
    // view reaches down to 725.5: row 3 ends at 286 and still shows, and row 13 starts at 682.
    for (auto const& c : std::vector<Case> {
             { 87, range(0, 9) },        // one point of row 0 still shows
             { 88, range(1, 9) },
             { 285.5, range(3, 13) },
             { 1000, range(20, 29) },    // 1000 lies in row 20 (20 * 44 + 154 = 1034), 1440 past the end
         }) {
        SCOPED_TRACE(c.offset);
        table->setContentOffset({ 0, c.offset });
        EXPECT_EQ(visibleRows(), c.rows);
    }
}

TEST_F(UiTableViewTest, RowsOffScreenHaveNoCellAndCellsAreReused)
{
    EXPECT_NE(table->cellForRow(IndexPath::make(0)), nullptr);
    EXPECT_EQ(table->cellForRow(IndexPath::make(20)), nullptr);
    // A row past the end is answered like one off screen, with null.
    EXPECT_EQ(table->cellForRow(IndexPath::make(99)), nullptr);
    int made = model.cellsMade;
    EXPECT_EQ(made, 10);   // 440 / 44

    // One full page down: rows 10 to 19 replace 0 to 9, so each of the ten cells can be used
    // again.
    table->setContentOffset({ 0, 440 });
    EXPECT_EQ(table->cellForRow(IndexPath::make(0)), nullptr);
    ASSERT_NE(table->cellForRow(IndexPath::make(12)), nullptr);
    EXPECT_EQ(table->cellForRow(IndexPath::make(12))->textLabel().text(), "Rec 12");
    EXPECT_EQ(model.cellsMade, made);   // all from the pool
    EXPECT_EQ(table->visibleCells().size(), 10u);
}

TEST_F(UiTableViewTest, WillSelectMayRedirectTheTapToAnotherRow)
{
    table->layoutIfNeeded();
    EXPECT_TRUE(tapRow(*table, IndexPath::make(2)));
    EXPECT_EQ(model.selected, (std::vector<std::int64_t> { 2 }));
    // The tap lands on row 1, but just row 5 is reported and marked. Row 2 loses its mark, as the
    // table has one selection at a time.
    model.redirectTo = 5;
    EXPECT_TRUE(tapRow(*table, IndexPath::make(1)));
    EXPECT_EQ(model.selected, (std::vector<std::int64_t> { 2, 5 }));
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath::make(5));
    EXPECT_TRUE(table->cellForRow(IndexPath::make(5))->isSelected());
    EXPECT_FALSE(table->cellForRow(IndexPath::make(2))->isSelected());
    EXPECT_FALSE(table->cellForRow(IndexPath::make(1))->isSelected());
}

TEST_F(UiTableViewTest, ARefusedSelectionSelectsNothingAndCodeSelectionTellsNobody)
{
    struct Refusing : Model {
        // An empty answer refuses the selection, where Model would return the tapped row.
        std::optional<IndexPath> willSelectRow(TableView&, IndexPath) override { return std::nullopt; }
    } refusing;
    refusing.rows = { "a", "b" };
    table->setDataSource(&refusing);
    table->setDelegate(&refusing);
    tapRow(*table, IndexPath::make(1));
    EXPECT_FALSE(table->indexPathForSelectedRow());
    EXPECT_TRUE(refusing.selected.empty());

    // This goes through although the delegate would refuse, so selecting by code does not ask it,
    // and didSelectRow is not called either.
    table->selectRow(IndexPath::make(0), false, ScrollPosition::None);
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath::make(0));
    EXPECT_TRUE(refusing.selected.empty());
}

TEST_F(UiTableViewTest, EndUpdatesAsksTheHeightsAgain)
{
    // Finishes the first layout, so that the heights noted below come from the update alone.
    table->layoutIfNeeded();
    model.heightsAsked.clear();
    model.heights[2] = 88;
    table->beginUpdates();
    EXPECT_TRUE(model.heightsAsked.empty());
    table->endUpdates();
    // Each of the 30 rows is asked for, not just the visible ones, since a changed height moves
    // everything below it.
    EXPECT_EQ(model.heightsAsked.size(), model.rows.size());
    EXPECT_EQ(table->rectForRow(IndexPath::make(3)).y(), 44 * 3 + 44);
    EXPECT_EQ(table->cellForRow(IndexPath::make(2))->frame().height(), 88);
}

TEST_F(UiTableViewTest, ScrollToRowMovesTheOffset)
{
    struct Case {
        ScrollPosition position;
        std::int64_t row;
        double offset;
    };
    for (auto const& c : std::vector<Case> {
             { ScrollPosition::Top, 10, 440 },
             { ScrollPosition::Middle, 10, 440 + 22 - 220 },
             { ScrollPosition::Bottom, 10, 484 - 440 },
             { ScrollPosition::Top, 29, 30 * 44 - 440 },   // clamped to the end of the content
             { ScrollPosition::Middle, 0, 0 },             // clamped to the start
             { ScrollPosition::None, 3, 0 },               // already visible: no move
             { ScrollPosition::None, 15, 16 * 44 - 440 },  // the least that shows it
         }) {
        SCOPED_TRACE(c.row);
        // Back to the top for each case, as ScrollPosition::None depends on what is visible at the
        // start.
        table->setContentOffset({ 0, 0 });
        table->scrollToRow(IndexPath::make(c.row), c.position, false);
        EXPECT_DOUBLE_EQ(table->contentOffset().y, c.offset);
        EXPECT_NE(table->cellForRow(IndexPath::make(c.row)), nullptr);
    }
}

TEST_F(UiTableViewTest, SwipeToDeleteCommitsAndKeepsTheSelectionOnItsRecord)
{
    table->layoutIfNeeded();
    table->selectRow(IndexPath::make(4), false, ScrollPosition::None);
    EXPECT_TRUE(swipeRow(*table, IndexPath::make(1)));
    auto* button = table->cellForRow(IndexPath::make(1))->viewNamed("deleteConfirmationButton");
    ASSERT_NE(button, nullptr);
    // The tap runs the whole way: the table asks the model to commit, and the model drops the
    // record and calls deleteRows while the table is still waiting for it to return.
    EXPECT_TRUE(tap(*button));
    EXPECT_EQ(model.committed, (std::vector<std::int64_t> { 1 }));
    EXPECT_EQ(table->numberOfRows(0), 29);
    EXPECT_EQ(table->cellForRow(IndexPath::make(1))->textLabel().text(), "Rec 2");
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath::make(3));   // "Rec 4" moved up
    EXPECT_FALSE(table->rowShowingDeleteConfirmation());
}

TEST_F(UiTableViewTest, RowsThatCannotBeEditedCannotBeSwiped)
{
    model.editable = false;
    table->layoutIfNeeded();
    EXPECT_FALSE(swipeRow(*table, IndexPath::make(1)));
    // With no confirmation on show there is nothing to tap, so this returns false and commits
    // nothing.
    EXPECT_FALSE(table->tapDeleteConfirmation());
    EXPECT_TRUE(model.committed.empty());
}

TEST_F(UiTableViewTest, DraggingScrollsAndCancelsTheRowTouch)
{
    table->layoutIfNeeded();
    drag(*window, { 160, 300 }, { 160, 100 }, 8);
    // The finger goes up 200 points and the content follows by the same amount. The touch began on
    // a row, but the drag keeps it from being selected.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 200);
    EXPECT_TRUE(model.selected.empty());
    // 360 points down from an offset of 200 would end at -160.
    drag(*window, { 160, 100 }, { 160, 460 }, 8);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);   // stops at the top
}

TEST_F(UiTableViewTest, SectionsWithHeaders)
{
    struct Sections : Model {
        std::int64_t numberOfSections(TableView&) override { return 2; }
        std::int64_t numberOfRows(TableView&, std::int64_t s) override { return s == 0 ? 2 : 3; }
        // An empty title means no header: it has no height and willDisplayHeaderView is not called
        // for it.
        std::string titleForHeader(TableView&, std::int64_t s) override { return s == 0 ? "Folders" : ""; }
        std::vector<std::int64_t> headersShown;
        void willDisplayHeaderView(TableView&, View&, std::int64_t s) override { headersShown.push_back(s); }
        std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath p) override
        {
            auto c = make<TableViewCell>();
            c->textLabel().setText(std::to_string(p.section) + "." + std::to_string(p.row));
            return c;
        }
    } sections;
    table->setDataSource(&sections);
    table->setDelegate(&sections);
    EXPECT_EQ(table->rectForHeader(0), (Rect { 0, 0, 320, 28 }));
    EXPECT_EQ(table->rectForHeader(1).height(), 0);
    // The header's 28 and two rows of 44 come first, and the second section adds no header of its
    // own. A point 50 further down is past its first row and so in its second.
    EXPECT_EQ(table->rectForRow(IndexPath::make(0, 1)).y(), 28 + 88);
    EXPECT_EQ(table->indexPathForRow({ 10, 28 + 88 + 50 }), IndexPath::make(1, 1));
    EXPECT_EQ(table->cellForRow(IndexPath::make(2, 1))->textLabel().text(), "1.2");
    // The cast is needed because the header comes back as a plain view.
    auto* header = dynamic_cast<TableViewHeaderFooterView*>(table->headerViewForSection(0));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->textLabel().text(), "Folders");
    EXPECT_EQ(sections.headersShown, (std::vector<std::int64_t> { 0 }));
}

TEST_F(UiTableViewTest, ReloadAsksTheDataSourceOnlyWhenNeededAndForgetsTheSelection)
{
    table->layoutIfNeeded();
    table->selectRow(IndexPath::make(2), false, ScrollPosition::None);
    // Cleared after the first layout, so the notes hold just what the reload causes.
    model.cellsAsked.clear();
    model.rows.resize(5);
    table->reloadData();
    // Must be checked before anything else is asked of the table: reloading marks it as out of
    // date, and the next question fetches the cells.
    EXPECT_TRUE(model.cellsAsked.empty());
    EXPECT_EQ(table->indexPathsForVisibleRows().size(), 5u);
    EXPECT_EQ(model.cellsAsked, range(0, 4));
    // The selection is gone although row 2 still exists after the reload.
    EXPECT_FALSE(table->indexPathForSelectedRow());
    EXPECT_FALSE(table->cellForRow(IndexPath::make(2))->isSelected());
}

TEST_F(UiTableViewTest, DraggingASliderInARowMovesTheSliderNotTheRow)
{
    struct WithSlider : Model {
        std::shared_ptr<TableViewCell> cellForRow(TableView& t, IndexPath p) override
        {
            auto cell = Model::cellForRow(t, p);
            // A reused cell already has its slider, and a second would lie on top of it.
            if (!cell->contentView().viewWithTag(5)) {
                auto s = make<Slider>(Rect { 20, 6, 280, 31 });
                s->setTag(5);
                s->setValue(1);
                cell->contentView().addSubview(s);
            }
            return cell;
        }
    } sliders;
    sliders.rows = { "a", "b" };
    table->setDataSource(&sliders);
    table->setDelegate(&sliders);
    auto* slider = table->cellForRow(IndexPath::make(0))->contentView().viewWithTagAs<Slider>(5);
    ASSERT_NE(slider, nullptr);
    // From 1 down to 0.25 is a drag to the left, the same way as a swipe to delete, so the slider
    // has to take the touch before the row does.
    EXPECT_TRUE(dragSlider(*slider, 0.25f));
    EXPECT_NEAR(slider->value(), 0.25, 0.01);
    EXPECT_FALSE(table->rowShowingDeleteConfirmation());
}

TEST_F(UiTableViewTest, EditModeShowsDeleteControlsOnDeletableRows)
{
    struct SomeEditable : Model {
        bool canEditRow(TableView&, IndexPath p) override { return p.row != 0; }
    } some;
    some.rows = { "Uncategorized", "Lectures", "Interviews" };
    table->setDataSource(&some);
    table->setDelegate(&some);
    table->setEditing(true);
    EXPECT_EQ(table->cellForRow(IndexPath::make(0))->viewNamed("deleteControl"), nullptr);
    auto* control = table->cellForRow(IndexPath::make(2))->viewNamed("deleteControl");
    ASSERT_NE(control, nullptr);
    // The content moves to the right to make room for the control.
    EXPECT_GT(table->cellForRow(IndexPath::make(2))->contentView().frame().x(), 0);
    // The control just brings up the confirmation; the row is deleted by the tap on that.
    EXPECT_TRUE(tap(*control));
    EXPECT_EQ(table->rowShowingDeleteConfirmation(), IndexPath::make(2));
    EXPECT_TRUE(table->tapDeleteConfirmation());
    EXPECT_EQ(some.committed, (std::vector<std::int64_t> { 2 }));
    table->setEditing(false);
    EXPECT_EQ(table->cellForRow(IndexPath::make(1))->viewNamed("deleteControl"), nullptr);
}

TEST(TableViewCellAccessory, AControlMovedToAnotherCellStaysThereWhenItsFormerCellDropsIt)
{
    auto first = ui::make<ui::TableViewCell>();
    auto second = ui::make<ui::TableViewCell>();
    auto control = ui::make<ui::Switch>();
    first->setAccessoryView(control);
    second->setAccessoryView(control);   // a reload hands the same control to the cell of its row
    // Must take the control out only if it is still this cell's subview. Removing it unchecked
    // would take it from the second cell, which now shows it.
    first->setAccessoryView(nullptr);     // and the first cell now serves a row without one
    EXPECT_EQ(control->superview(), second.get());
    EXPECT_EQ(second->accessoryView(), control.get());
}
