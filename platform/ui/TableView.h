#pragma once
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/ScrollView.h"

namespace ui {

class Label;
class ImageView;
class TableView;
class TableViewCell;

struct IndexPath {
    std::int64_t section = 0;
    std::int64_t row = 0;

    static IndexPath make(std::int64_t row, std::int64_t section = 0) { return { section, row }; }
    auto operator<=>(IndexPath const&) const = default;
};

enum class TableViewStyle { Plain, Grouped };
enum class CellStyle { Default, Value1, Value2, Subtitle };
enum class CellAccessory { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class CellSelectionStyle { None, Blue, Gray, Default };
enum class CellEditingStyle { None, Delete, Insert };
enum class SeparatorStyle { None, SingleLine, SingleLineEtched };
enum class RowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };
enum class ScrollPosition { None, Top, Middle, Bottom };

// What a table shows. Required: rows and cells; the rest has the phone's defaults.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual std::int64_t numberOfSections(TableView&) { return 1; }
    virtual std::int64_t numberOfRows(TableView&, std::int64_t section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath indexPath) = 0;
    virtual std::string titleForHeader(TableView&, std::int64_t section) { (void)section; return {}; }
    virtual std::string titleForFooter(TableView&, std::int64_t section) { (void)section; return {}; }
    virtual bool canEditRow(TableView&, IndexPath) { return true; }
    virtual bool canMoveRow(TableView&, IndexPath) { return false; }
    // A swipe's delete (or an edit-mode control) was confirmed. The data source removes the row from its
    // model and calls deleteRows (or reloadData).
    virtual void commitEditingStyle(TableView&, CellEditingStyle style, IndexPath indexPath) { (void)style; (void)indexPath; }
    virtual void moveRow(TableView&, IndexPath from, IndexPath to) { (void)from; (void)to; }
};

// How a table looks and what selection does. Every answer has the phone's default.
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual double heightForRow(TableView& table, IndexPath indexPath);          // default: table.rowHeight()
    virtual double heightForHeader(TableView& table, std::int64_t section);      // default: see TableView
    virtual double heightForFooter(TableView& table, std::int64_t section);
    virtual std::shared_ptr<View> viewForHeader(TableView&, std::int64_t) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooter(TableView&, std::int64_t) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    // The header about to show: the delegate's own view, or a TableViewHeaderFooterView with the title.
    virtual void willDisplayHeaderView(TableView&, View&, std::int64_t section) { (void)section; }
    virtual void didEndDisplayingCell(TableView&, TableViewCell&, IndexPath) {}
    virtual bool shouldHighlightRow(TableView&, IndexPath) { return true; }
    // The row that becomes selected instead, or none to refuse the tap.
    virtual std::optional<IndexPath> willSelectRow(TableView&, IndexPath indexPath) { return indexPath; }
    virtual void didSelectRow(TableView&, IndexPath) {}
    virtual std::optional<IndexPath> willDeselectRow(TableView&, IndexPath indexPath) { return indexPath; }
    virtual void didDeselectRow(TableView&, IndexPath) {}
    virtual CellEditingStyle editingStyleForRow(TableView&, IndexPath) { return CellEditingStyle::Delete; }
    virtual std::string titleForDeleteConfirmationButton(TableView&, IndexPath) { return "Delete"; }
    virtual bool shouldIndentWhileEditing(TableView&, IndexPath) { return true; }
    virtual void willBeginEditingRow(TableView&, IndexPath) {}
    virtual void didEndEditingRow(TableView&, std::optional<IndexPath>) {}
    virtual void accessoryButtonTapped(TableView&, IndexPath) {}
};

// The view a table makes for a section title: a text label over a background colour.
class TableViewHeaderFooterView : public View {
public:
    explicit TableViewHeaderFooterView(std::string reuseIdentifier = {});
    char const* className() const override { return "TableViewHeaderFooterView"; }
    Label& textLabel() { return *m_textLabel; }
    View& contentView() { return *m_contentView; }
    std::string const& reuseIdentifier() const { return m_reuseIdentifier; }
    void layoutSubviews() override;
    void describe(fnd::Dictionary& out) const override;

private:
    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel;
};

// One row's view: a content view with a text label, a detail label (styles other than Default) and an image
// view, an accessory, background views and the selection states.
class TableViewCell : public View {
public:
    explicit TableViewCell(CellStyle style = CellStyle::Default, std::string reuseIdentifier = {});
    ~TableViewCell() override;
    char const* className() const override { return "TableViewCell"; }

    CellStyle style() const { return m_style; }
    std::string const& reuseIdentifier() const { return m_reuseIdentifier; }

    View& contentView() { return *m_contentView; }
    Label& textLabel();
    Label* detailTextLabel();   // null for the Default style
    ImageView& imageView();

    CellAccessory accessoryType() const { return m_accessory; }
    void setAccessoryType(CellAccessory a) { m_accessory = a; setNeedsLayout(); }
    View* accessoryView() const { return m_accessoryView.get(); }
    void setAccessoryView(ViewPtr v);   // shown instead of the accessory type
    CellAccessory editingAccessoryType() const { return m_editingAccessory; }
    void setEditingAccessoryType(CellAccessory a) { m_editingAccessory = a; }
    View* backgroundView() const { return m_backgroundView.get(); }
    void setBackgroundView(ViewPtr v);
    View* selectedBackgroundView() const { return m_selectedBackgroundView.get(); }
    void setSelectedBackgroundView(ViewPtr v);
    View* multipleSelectionBackgroundView() const { return m_multipleSelectionBackgroundView.get(); }
    void setMultipleSelectionBackgroundView(ViewPtr v) { m_multipleSelectionBackgroundView = std::move(v); }
    CellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(CellSelectionStyle s) { m_selectionStyle = s; }
    int indentationLevel() const { return m_indentationLevel; }
    void setIndentationLevel(int l) { m_indentationLevel = l; setNeedsLayout(); }
    double indentationWidth() const { return m_indentationWidth; }
    void setIndentationWidth(double w) { m_indentationWidth = w; setNeedsLayout(); }

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    bool isEditing() const { return m_editing; }
    virtual void setEditing(bool editing, bool animated = false);
    bool showingDeleteConfirmation() const { return m_showingDelete; }

    // Called before the table hands the cell out again from dequeueReusableCell.
    virtual void prepareForReuse();

    // Where the accessory sits (renderer), empty when none.
    Rect accessoryRect() const;
    void layoutSubviews() override;
    void touchesBegan(Touch const& touch) override;
    void touchesEnded(Touch const& touch) override;
    void touchesCancelled(Touch const& touch) override;
    void describe(fnd::Dictionary& out) const override;

private:
    friend class TableView;
    void applyHighlight(bool on);
    TableView* table() const;

    CellStyle m_style;
    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel;
    std::shared_ptr<Label> m_detailTextLabel;
    std::shared_ptr<ImageView> m_imageView;
    CellAccessory m_accessory = CellAccessory::None;
    CellAccessory m_editingAccessory = CellAccessory::None;
    ViewPtr m_accessoryView;
    ViewPtr m_backgroundView;
    ViewPtr m_selectedBackgroundView;
    ViewPtr m_multipleSelectionBackgroundView;
    CellSelectionStyle m_selectionStyle = CellSelectionStyle::Default;
    int m_indentationLevel = 0;
    double m_indentationWidth = 10;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_editing = false;
    bool m_showingDelete = false;
};

// A table of sections and rows, asked from its data source and delegate the way the phone's table asks: row
// counts and every row's height when it lays out, cells only for rows whose rectangle meets the visible bounds
// (content offset and frame), so that a row off screen has no cell. Cells leaving the screen go to a reuse
// pool by identifier. Selection by touch goes through willSelectRow (which may answer another row) and
// didSelectRow; selection by code calls neither. beginUpdates/endUpdates asks the heights again at the end.
//
// Header heights: the delegate's answer; by default 28 for a plain section with a title or header view, else 0
// (grouped: 35 with a title, else 10 for the first section and 18 otherwise). Main thread.
class TableView : public ScrollView {
public:
    explicit TableView(Rect frame = {}, TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;
    char const* className() const override { return "TableView"; }

    TableViewStyle style() const { return m_style; }
    TableViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(TableViewDataSource* d) { m_dataSource = d; reloadData(); }   // not owned
    TableViewDelegate* tableDelegate() const { return m_delegate; }
    void setDelegate(TableViewDelegate* d);   // not owned; also the scroll delegate

    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double h) { m_rowHeight = h; invalidateLayout(); }
    double sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(double h) { m_sectionHeaderHeight = h; invalidateLayout(); }
    double sectionFooterHeight() const { return m_sectionFooterHeight; }
    void setSectionFooterHeight(double h) { m_sectionFooterHeight = h; invalidateLayout(); }
    double estimatedRowHeight() const { return m_estimatedRowHeight; }
    void setEstimatedRowHeight(double h) { m_estimatedRowHeight = h; }
    SeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(SeparatorStyle s) { m_separatorStyle = s; }
    Color separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(Color c) { m_separatorColor = c; }
    EdgeInsets separatorInset() const { return m_separatorInset; }
    void setSeparatorInset(EdgeInsets i) { m_separatorInset = i; }
    View* tableHeaderView() const { return m_tableHeaderView.get(); }
    void setTableHeaderView(ViewPtr v);
    View* tableFooterView() const { return m_tableFooterView.get(); }
    void setTableFooterView(ViewPtr v);
    View* backgroundView() const { return m_backgroundView.get(); }
    void setBackgroundView(ViewPtr v);
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool a) { m_allowsSelection = a; }
    bool allowsSelectionDuringEditing() const { return m_allowsSelectionDuringEditing; }
    void setAllowsSelectionDuringEditing(bool a) { m_allowsSelectionDuringEditing = a; }
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool a) { m_allowsMultipleSelection = a; }
    bool allowsMultipleSelectionDuringEditing() const { return m_allowsMultipleSelectionDuringEditing; }
    void setAllowsMultipleSelectionDuringEditing(bool a) { m_allowsMultipleSelectionDuringEditing = a; }

    // Data. reloadData forgets the selection and asks the data source when the table next lays out or is asked.
    void reloadData();
    void reloadRows(std::vector<IndexPath> const& rows, RowAnimation animation = RowAnimation::Automatic);
    void reloadSections(std::vector<std::int64_t> const& sections, RowAnimation animation = RowAnimation::Automatic);
    void insertRows(std::vector<IndexPath> const& rows, RowAnimation animation = RowAnimation::Automatic);
    void deleteRows(std::vector<IndexPath> const& rows, RowAnimation animation = RowAnimation::Automatic);
    void insertSections(std::vector<std::int64_t> const& sections, RowAnimation animation = RowAnimation::Automatic);
    void deleteSections(std::vector<std::int64_t> const& sections, RowAnimation animation = RowAnimation::Automatic);
    void moveRow(IndexPath from, IndexPath to);
    void beginUpdates();
    void endUpdates();   // asks counts and heights again, lays out; animations end after 0.3 s
    std::int64_t numberOfSections();
    std::int64_t numberOfRows(std::int64_t section);

    // Geometry, in the table's content coordinates.
    Rect rectForRow(IndexPath indexPath);
    Rect rectForSection(std::int64_t section);
    Rect rectForHeader(std::int64_t section);
    Rect rectForFooter(std::int64_t section);
    std::optional<IndexPath> indexPathForRow(Point contentPoint);
    std::vector<IndexPath> indexPathsForRows(Rect contentRect);
    std::optional<IndexPath> indexPathForCell(TableViewCell const* cell);
    // The row a cell shows as last laid out, without laying out (for dumps).
    std::optional<IndexPath> laidOutIndexPathForCell(TableViewCell const* cell) const;

    // Cells on screen only: null for a row off screen.
    TableViewCell* cellForRow(IndexPath indexPath);
    std::vector<TableViewCell*> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    View* headerViewForSection(std::int64_t section);

    // A cell from the reuse pool, or null when none waits (the data source makes one then).
    std::shared_ptr<TableViewCell> dequeueReusableCell(std::string const& identifier);
    // With a registered factory dequeue never answers null.
    void registerCell(std::string const& identifier, std::function<std::shared_ptr<TableViewCell>()> factory);
    std::shared_ptr<TableViewCell> dequeueReusableCell(std::string const& identifier, IndexPath indexPath);

    // Scrolling: Top, Middle and Bottom put the row there (within the content); None scrolls the least that
    // shows the whole row, or not at all when it is visible.
    void scrollToRow(IndexPath indexPath, ScrollPosition position, bool animated);
    void scrollToNearestSelectedRow(ScrollPosition position, bool animated);

    // Selection by code: no delegate calls.
    void selectRow(std::optional<IndexPath> indexPath, bool animated, ScrollPosition position);
    void deselectRow(IndexPath indexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;

    // Editing.
    bool isEditing() const { return m_editing; }
    virtual void setEditing(bool editing, bool animated = false);

    // What a person does (the touch path ends here too). Each answers false when the row is not on screen or
    // the table refuses.
    bool tapRow(IndexPath indexPath);                 // willSelect, select, didSelect
    bool swipeToDelete(IndexPath indexPath);          // shows the delete confirmation of the row
    bool tapDeleteConfirmation();                     // commits the delete the swipe showed
    void cancelDeleteConfirmation();
    std::optional<IndexPath> rowShowingDeleteConfirmation() const { return m_deleteConfirmation; }
    bool tapAccessoryButton(IndexPath indexPath);
    // In edit mode a deletable row shows a delete control ("deleteControl") at its left; tapping it shows the
    // delete confirmation, as a swipe does.
    bool tapDeleteControl(IndexPath indexPath);

    // Layout runs on demand: every query above lays out first when something changed.
    void layoutSubviews() override;
    void setFrame(Rect frame) override;
    void setBounds(Rect bounds) override;
    void describe(fnd::Dictionary& out) const override;

    // The table's handling of touches on its cells (cells call it).
    void cellTouchBegan(TableViewCell& cell);
    void cellTouchEnded(TableViewCell& cell, bool inside);
    void cellTouchCancelled(TableViewCell& cell);

protected:
    void contentOffsetDidChange() override;

private:
    struct SectionInfo {
        double headerHeight = 0;
        double footerHeight = 0;
        std::vector<double> rowHeights;
        double top = 0;   // y of the header
        std::string headerTitle;
        std::string footerTitle;
    };

    void invalidateLayout();
    void ensureData();
    void layoutCells();
    void recycle(IndexPath indexPath);
    void recycleAll();
    double rowTop(IndexPath indexPath) const;
    bool isValid(IndexPath indexPath) const;
    void applySelectionToCell(TableViewCell& cell, IndexPath indexPath);
    void updateEditingControl(TableViewCell& cell, IndexPath indexPath);
    void userSelect(IndexPath tapped);
    void shiftSelection(std::vector<IndexPath> const& removed, std::vector<IndexPath> const& inserted);

    TableViewStyle m_style;
    TableViewDataSource* m_dataSource = nullptr;
    TableViewDelegate* m_delegate = nullptr;
    double m_rowHeight = 44;
    double m_sectionHeaderHeight = -1;   // -1: automatic
    double m_sectionFooterHeight = -1;
    double m_estimatedRowHeight = 0;
    SeparatorStyle m_separatorStyle = SeparatorStyle::SingleLine;
    Color m_separatorColor = Color::rgb255(200, 199, 204);
    EdgeInsets m_separatorInset { 0, 15, 0, 0 };
    ViewPtr m_tableHeaderView;
    ViewPtr m_tableFooterView;
    ViewPtr m_backgroundView;
    bool m_allowsSelection = true;
    bool m_allowsSelectionDuringEditing = false;
    bool m_allowsMultipleSelection = false;
    bool m_allowsMultipleSelectionDuringEditing = false;
    bool m_editing = false;

    bool m_dataValid = false;
    bool m_inLayout = false;
    int m_updateDepth = 0;
    std::vector<SectionInfo> m_sections;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> m_visible;
    std::map<std::int64_t, ViewPtr> m_headerViews;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> m_reusePool;
    std::map<std::string, std::function<std::shared_ptr<TableViewCell>()>> m_factories;
    std::set<IndexPath> m_selected;
    std::optional<IndexPath> m_highlightedRow;
    std::optional<IndexPath> m_deleteConfirmation;
};

}
