/*
 * Builds a scrolling list from a data source: ensureData asks for counts, titles and heights and
 * turns them into section positions, and layoutCells asks for cells just for rows that meet the
 * bounds. Changes mark the data invalid and request layout, so the next query or layout rebuilds.
 * Cells that leave go into a pool by identifier for dequeueReusableCell. Touches on a cell climb
 * to its table, which highlights, selects or closes a delete button. Selection, visible cells and
 * the pending delete are keyed by index path, so row edits must renumber them.
 */
#include "ui/TableView.h"

#include <algorithm>

#include "ui/Control.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace ui {

namespace {

// Stands for "choose the height yourself": ensureData treats a negative header or footer height
// this way and picks one by style and title.
constexpr double kAutomatic = -1;
// The button and control are found again by these names through viewNamed; the cell keeps no
// pointer to them.
constexpr char const* kDeleteButtonName = "deleteConfirmationButton";
constexpr char const* kDeleteControlName = "deleteControl";

}

// Delegate defaults

double TableViewDelegate::heightForRow(TableView& table, IndexPath)
{
    return table.rowHeight();
}

double TableViewDelegate::heightForHeader(TableView& table, std::int64_t)
{
    // May hand back kAutomatic in a grouped table, which is why ensureData tests for negative
    // heights after asking the delegate.
    return table.sectionHeaderHeight();
}

double TableViewDelegate::heightForFooter(TableView& table, std::int64_t)
{
    return table.sectionFooterHeight();
}

// TableViewHeaderFooterView

TableViewHeaderFooterView::TableViewHeaderFooterView(std::string reuseIdentifier)
    : View(Rect { 0, 0, 320, 28 })
    , m_reuseIdentifier(std::move(reuseIdentifier))
    , m_contentView(std::make_shared<View>(Rect { 0, 0, 320, 28 }))
    , m_textLabel(std::make_shared<Label>())
{
    setBackgroundColor(Color::rgb255(247, 247, 247));
    m_textLabel->setFont(Font::boldSystem(17));
    addSubview(m_contentView);
    m_contentView->addSubview(m_textLabel);
}

void TableViewHeaderFooterView::layoutSubviews()
{
    m_contentView->setFrame(bounds());
    m_textLabel->setFrame(bounds().inset({ 0, 15, 0, 15 }));
}

void TableViewHeaderFooterView::describe(fnd::Dictionary& out) const
{
    View::describe(out);
    out["text"] = m_textLabel->text();
}

// TableViewCell

TableViewCell::TableViewCell(CellStyle style, std::string reuseIdentifier)
    : View(Rect { 0, 0, 320, 44 })
    , m_style(style)
    , m_reuseIdentifier(std::move(reuseIdentifier))
    , m_contentView(std::make_shared<View>(Rect { 0, 0, 320, 44 }))
    , m_textLabel(std::make_shared<Label>())
    , m_imageView(std::make_shared<ImageView>())
{
    setBackgroundColor(Color::whiteColor());
    m_contentView->setName("contentView");
    addSubview(m_contentView);
    m_contentView->addSubview(m_imageView);
    m_contentView->addSubview(m_textLabel);
    m_textLabel->setFont(Font::system(17));
    // The Default style gets no detail label, so detailTextLabel() returns null there and code
    // outside the other styles must check.
    if (style != CellStyle::Default) {
        m_detailTextLabel = std::make_shared<Label>();
        m_detailTextLabel->setFont(Font::system(style == CellStyle::Subtitle ? 12 : 17));
        if (style == CellStyle::Value1)
            m_detailTextLabel->setTextColor(Color::rgb255(142, 142, 147));
        if (style == CellStyle::Value2)
            m_textLabel->setTextColor(Color::systemBlue());
        m_contentView->addSubview(m_detailTextLabel);
    }
    m_textLabel->setHighlightedTextColor(Color::blackColor());
}

TableViewCell::~TableViewCell() = default;

Label& TableViewCell::textLabel()
{
    return *m_textLabel;
}

Label* TableViewCell::detailTextLabel()
{
    return m_detailTextLabel.get();
}

ImageView& TableViewCell::imageView()
{
    return *m_imageView;
}

void TableViewCell::setAccessoryView(ViewPtr v)
{
    // A control handed on to another cell (a reused cell of a fixed screen) stays where it went.
    if (m_accessoryView && m_accessoryView->superview() == this)
        m_accessoryView->removeFromSuperview();
    m_accessoryView = std::move(v);
    if (m_accessoryView)
        addSubview(m_accessoryView);
    // accessoryRect depends on this view, and the content view's width on accessoryRect, so the
    // cell is laid out again.
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(ViewPtr v)
{
    if (m_backgroundView)
        m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(v);
    if (m_backgroundView) {
        // Index 0 puts it behind the content view and any accessory.
        insertSubview(m_backgroundView, 0);
        m_backgroundView->setFrame(bounds());
    }
}

void TableViewCell::setSelectedBackgroundView(ViewPtr v)
{
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->removeFromSuperview();
    m_selectedBackgroundView = std::move(v);
    // Applied again so that a cell already selected or highlighted shows the new view at once.
    applyHighlight(m_selected || m_highlighted);
}

void TableViewCell::applyHighlight(bool on)
{
    // With selection style None the flags are still kept, but nothing is drawn for them.
    bool show = on && m_selectionStyle != CellSelectionStyle::None;
    m_textLabel->setHighlighted(show);
    if (m_detailTextLabel)
        m_detailTextLabel->setHighlighted(show);
    m_imageView->setHighlighted(show);
    if (m_selectedBackgroundView) {
        // The view is in the cell just while it shows. Checking the superview keeps repeated calls
        // from inserting it twice, and placing it below the content view keeps the text readable.
        if (show && m_selectedBackgroundView->superview() != this) {
            insertSubviewBelow(m_selectedBackgroundView, m_contentView.get());
            m_selectedBackgroundView->setFrame(bounds());
        } else if (!show && m_selectedBackgroundView->superview() == this) {
            m_selectedBackgroundView->removeFromSuperview();
        }
    }
    setNeedsDisplay();
}

void TableViewCell::setSelected(bool selected, bool)
{
    m_selected = selected;
    // Either flag keeps the look on, so the end of a touch does not clear the look of a selected
    // cell.
    applyHighlight(m_selected || m_highlighted);
}

void TableViewCell::setHighlighted(bool highlighted, bool)
{
    m_highlighted = highlighted;
    applyHighlight(m_selected || m_highlighted);
}

void TableViewCell::setEditing(bool editing, bool)
{
    m_editing = editing;
    // Editing can switch to another accessory type with another width, so the content has to be
    // laid out again.
    setNeedsLayout();
}

// Clears the marks of the row the cell last showed; a leftover delete button would otherwise
// appear on another row. Texts, image and accessory are not reset here, so the data source has to
// set them for the new row.
void TableViewCell::prepareForReuse()
{
    m_highlighted = false;
    m_selected = false;
    m_showingDelete = false;
    if (auto* b = viewNamed(kDeleteButtonName))
        b->removeFromSuperview();
    applyHighlight(false);
}

Rect TableViewCell::accessoryRect() const
{
    Rect b = bounds();
    // An accessory view wins over the accessory type, in editing too. A 50x30 view in a 320x44
    // cell lands at x 255, y 7.
    if (m_accessoryView) {
        Size s = m_accessoryView->bounds().size;
        return { b.maxX() - 15 - s.width, b.midY() - s.height / 2, s.width, s.height };
    }
    CellAccessory type = m_editing ? m_editingAccessory : m_accessory;
    switch (type) {
    case CellAccessory::None: return {};
    case CellAccessory::DisclosureIndicator: return { b.maxX() - 15 - 8, b.midY() - 6.5, 8, 13 };
    case CellAccessory::Checkmark: return { b.maxX() - 15 - 14, b.midY() - 5.5, 14, 11 };
    case CellAccessory::DetailButton: return { b.maxX() - 15 - 22, b.midY() - 11, 22, 22 };
    case CellAccessory::DetailDisclosureButton: return { b.maxX() - 15 - 45, b.midY() - 11, 45, 22 };
    }
    return {};
}

void TableViewCell::layoutSubviews()
{
    Rect b = bounds();
    Rect acc = accessoryRect();
    // The content stops 5 points before the accessory: in a 320-point cell a disclosure indicator
    // starts at 297, so the content is 292 wide.
    double contentWidth = acc.isEmpty() ? b.width() : acc.minX() - 5;
    // The 38 points are the delete control's 22 with its left margin of 8 and another 8 after it.
    double indent = m_indentationLevel * m_indentationWidth + (viewNamed(kDeleteControlName) ? 38 : 0);
    m_contentView->setFrame({ indent, 0, std::max(0.0, contentWidth - indent), b.height() });
    if (m_accessoryView)
        m_accessoryView->setFrame(acc);
    if (m_backgroundView)
        m_backgroundView->setFrame(b);
    // Skipped while the view is out of the cell; applyHighlight sets its frame when it goes in.
    if (m_selectedBackgroundView && m_selectedBackgroundView->superview() == this)
        m_selectedBackgroundView->setFrame(b);

    Rect c = m_contentView->bounds();
    double x = 15;
    Image img = m_imageView->image();
    if (!img.isNull()) {
        Size s = img.size();
        m_imageView->setFrame({ x, c.midY() - s.height / 2, s.width, s.height });
        // With an image 30 wide the text starts at 15 + 30 + 15 = 60; without one it starts at 15.
        x += s.width + 15;
    } else {
        m_imageView->setFrame({ x, c.midY(), 0, 0 });
    }
    double right = c.maxX() - 15;
    double w = std::max(0.0, right - x);
    switch (m_style) {
    case CellStyle::Default: m_textLabel->setFrame({ x, 0, w, c.height() }); break;
    case CellStyle::Subtitle:
        m_textLabel->setFrame({ x, c.height() * 0.1, w, c.height() * 0.5 });
        m_detailTextLabel->setFrame({ x, c.height() * 0.55, w, c.height() * 0.35 });
        break;
    case CellStyle::Value1: {
        // The detail text gets the width it needs, up to half the space. In a plain 320-point cell
        // w is 290, so a detail 60 wide starts at 245 and leaves 225 for the text, with a 5-point
        // gap.
        double dw = std::min(w / 2, TextMeasure::width(m_detailTextLabel->text(), m_detailTextLabel->font()));
        m_textLabel->setFrame({ x, 0, w - dw - 5, c.height() });
        m_detailTextLabel->setFrame({ right - dw, 0, dw, c.height() });
        m_detailTextLabel->setTextAlignment(TextAlignment::Right);
        break;
    }
    case CellStyle::Value2:
        // Fixed columns: the title takes 67 points, right-aligned, and the detail starts 6 points
        // after it, at 73.
        m_textLabel->setFrame({ x, 0, 67, c.height() });
        m_textLabel->setTextAlignment(TextAlignment::Right);
        m_detailTextLabel->setFrame({ x + 73, 0, std::max(0.0, w - 73), c.height() });
        break;
    }
    // Laid over the right end of the cell at full height; the content view is not narrowed for it.
    if (auto* del = viewNamed(kDeleteButtonName))
        del->setFrame({ b.maxX() - 82, 0, 82, b.height() });
}

TableView* TableViewCell::table() const
{
    // Looked up on each call because cells move in and out of tables. A cell in the reuse pool has
    // no superview, gets null, and its touches are ignored.
    for (View* v = superview(); v; v = v->superview())
        if (auto* t = dynamic_cast<TableView*>(v))
            return t;
    return nullptr;
}

void TableViewCell::touchesBegan(Touch const&)
{
    if (auto* t = table())
        t->cellTouchBegan(*this);
}

void TableViewCell::touchesEnded(Touch const& touch)
{
    // The release point is taken in the cell's own coordinates, so a finger that slid off the cell
    // does not select it.
    if (auto* t = table())
        t->cellTouchEnded(*this, bounds().contains(touch.locationIn(this)));
}

void TableViewCell::touchesCancelled(Touch const&)
{
    if (auto* t = table())
        t->cellTouchCancelled(*this);
}

void TableViewCell::describe(fnd::Dictionary& out) const
{
    View::describe(out);
    out["text"] = m_textLabel->text();
    if (m_detailTextLabel)
        out["detailText"] = m_detailTextLabel->text();
    out["selected"] = m_selected;
    if (m_highlighted)
        out["highlighted"] = true;
    // Indexed by the value of m_accessory, so the order must follow the CellAccessory enum; a new
    // type needs a name here.
    static char const* const accessories[] = { "none", "disclosure", "detailDisclosure", "checkmark", "detail" };
    out["accessory"] = accessories[int(m_accessory)];
    if (!m_reuseIdentifier.empty())
        out["reuseIdentifier"] = m_reuseIdentifier;
    // Uses the lookup that does no layout, so describing a cell does not call the data source or
    // change the table.
    if (auto* t = table())
        if (auto p = t->laidOutIndexPathForCell(this)) {
            out["section"] = p->section;
            out["row"] = p->row;
        }
}

// TableView

TableView::TableView(Rect frame, TableViewStyle style)
    : ScrollView(frame)
    , m_style(style)
{
    setBackgroundColor(style == TableViewStyle::Grouped ? Color::groupTableViewBackground() : Color::whiteColor());
    setAlwaysBounceVertical(true);
    if (style == TableViewStyle::Grouped) {
        // Grouped tables size headers and footers by title unless told otherwise.
        m_sectionHeaderHeight = kAutomatic;
        m_sectionFooterHeight = kAutomatic;
    }
}

TableView::~TableView() = default;

void TableView::setDelegate(TableViewDelegate* d)
{
    m_delegate = d;
    // The base class keeps its own delegate pointer for the scrolling and zooming callbacks, so
    // both have to be set.
    ScrollView::setDelegate(d);
    // Heights and header views come from the delegate, so a new one makes the stored positions
    // stale.
    invalidateLayout();
}

void TableView::invalidateLayout()
{
    // Nothing is asked here. Several changes in a row cost one rebuild, at the next layout or
    // query.
    m_dataValid = false;
    setNeedsLayout();
}

void TableView::setTableHeaderView(ViewPtr v)
{
    if (m_tableHeaderView)
        m_tableHeaderView->removeFromSuperview();
    m_tableHeaderView = std::move(v);
    if (m_tableHeaderView)
        addSubview(m_tableHeaderView);
    invalidateLayout();
}

void TableView::setTableFooterView(ViewPtr v)
{
    if (m_tableFooterView)
        m_tableFooterView->removeFromSuperview();
    m_tableFooterView = std::move(v);
    if (m_tableFooterView)
        addSubview(m_tableFooterView);
    invalidateLayout();
}

void TableView::setBackgroundView(ViewPtr v)
{
    if (m_backgroundView)
        m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(v);
    if (m_backgroundView)
        insertSubview(m_backgroundView, 0);
    setNeedsLayout();
}

void TableView::ensureData()
{
    // m_inLayout stops recursion: a data source or delegate that queries the table while it is
    // being asked would start the rebuild again. Such a query reads the sections built so far.
    if (m_dataValid || m_inLayout)
        return;
    m_inLayout = true;
    m_sections.clear();
    std::int64_t count = m_dataSource ? std::max<std::int64_t>(0, m_dataSource->numberOfSections(*this)) : 0;
    // `y` runs down the whole content. With no table header, a section with a 28-point header,
    // three 44-point rows and no footer starts at 0 and ends at 160, where the next one begins.
    double y = m_tableHeaderView ? m_tableHeaderView->frame().height() : 0;
    for (std::int64_t s = 0; s < count; ++s) {
        SectionInfo info;
        info.headerTitle = m_dataSource->titleForHeader(*this, s);
        info.footerTitle = m_dataSource->titleForFooter(*this, s);
        double hh = m_delegate ? m_delegate->heightForHeader(*this, s) : m_sectionHeaderHeight;
        double fh = m_delegate ? m_delegate->heightForFooter(*this, s) : m_sectionFooterHeight;
        bool hasHeaderView = false;
        // With an automatic height the view must be known now, since its presence decides the
        // height. It is stored so that layoutCells finds it instead of asking again.
        if (hh < 0 && m_delegate) {
            auto v = m_delegate->viewForHeader(*this, s);
            hasHeaderView = v != nullptr;
            if (v)
                m_headerViews[s] = v;
        }
        if (hh < 0) {
            // A plain table gives no space to a header without a title or view. A grouped one
            // leaves a gap even without a title, 10 points above the first section and 18 above
            // the others.
            if (m_style == TableViewStyle::Plain)
                hh = (!info.headerTitle.empty() || hasHeaderView) ? 28 : 0;
            else
                hh = !info.headerTitle.empty() ? 35 : (s == 0 ? 10 : 18);
        }
        if (fh < 0) {
            if (m_style == TableViewStyle::Plain)
                fh = !info.footerTitle.empty() ? 28 : 0;
            else
                fh = !info.footerTitle.empty() ? 35 : 18;
        }
        info.headerHeight = hh;
        info.footerHeight = fh;
        // The top of the header, not of the first row; row positions add headerHeight to it.
        info.top = y;
        y += hh;
        std::int64_t rows = std::max<std::int64_t>(0, m_dataSource->numberOfRows(*this, s));
        info.rowHeights.reserve(std::size_t(rows));
        for (std::int64_t r = 0; r < rows; ++r) {
            double h = m_delegate ? m_delegate->heightForRow(*this, IndexPath::make(r, s)) : m_rowHeight;
            // A negative height from the delegate counts as 0, so positions never run backwards.
            info.rowHeights.push_back(std::max(0.0, h));
            y += info.rowHeights.back();
        }
        y += fh;
        m_sections.push_back(std::move(info));
    }
    if (m_tableFooterView) {
        Rect f = m_tableFooterView->frame();
        // Placed once all the sections are summed, and stretched to the table's width with its own
        // height kept.
        m_tableFooterView->setFrame({ 0, y, bounds().width(), f.height() });
        y += f.height();
    }
    if (m_tableHeaderView) {
        Rect f = m_tableHeaderView->frame();
        m_tableHeaderView->setFrame({ 0, 0, bounds().width(), f.height() });
    }
    setContentSize({ bounds().width(), y });
    // Selections of rows that no longer exist are dropped.
    for (auto it = m_selected.begin(); it != m_selected.end();)
        it = isValid(*it) ? std::next(it) : m_selected.erase(it);
    m_dataValid = true;
    m_inLayout = false;
    // The cells still sit at the old positions until the next layout.
    setNeedsLayout();
}

std::int64_t TableView::numberOfSections()
{
    ensureData();
    return std::int64_t(m_sections.size());
}

std::int64_t TableView::numberOfRows(std::int64_t section)
{
    ensureData();
    if (section < 0 || section >= std::int64_t(m_sections.size()))
        return 0;
    return std::int64_t(m_sections[std::size_t(section)].rowHeights.size());
}

// Checks against the sections as they stand and does not rebuild, so callers run ensureData first.
bool TableView::isValid(IndexPath p) const
{
    return p.section >= 0 && p.section < std::int64_t(m_sections.size()) && p.row >= 0
        && p.row < std::int64_t(m_sections[std::size_t(p.section)].rowHeights.size());
}

// Needs a valid path, as nothing is checked here. With section top 160, a 28-point header and
// 44-point rows, row 2 starts at 160 + 28 + 88 = 276.
double TableView::rowTop(IndexPath p) const
{
    auto const& s = m_sections[std::size_t(p.section)];
    double y = s.top + s.headerHeight;
    for (std::int64_t r = 0; r < p.row; ++r)
        y += s.rowHeights[std::size_t(r)];
    return y;
}

Rect TableView::rectForRow(IndexPath p)
{
    ensureData();
    if (!isValid(p))
        return {};
    return { 0, rowTop(p), bounds().width(), m_sections[std::size_t(p.section)].rowHeights[std::size_t(p.row)] };
}

Rect TableView::rectForSection(std::int64_t section)
{
    ensureData();
    if (section < 0 || section >= std::int64_t(m_sections.size()))
        return {};
    auto const& s = m_sections[std::size_t(section)];
    double h = s.headerHeight + s.footerHeight;
    for (double r : s.rowHeights)
        h += r;
    return { 0, s.top, bounds().width(), h };
}

Rect TableView::rectForHeader(std::int64_t section)
{
    ensureData();
    if (section < 0 || section >= std::int64_t(m_sections.size()))
        return {};
    auto const& s = m_sections[std::size_t(section)];
    return { 0, s.top, bounds().width(), s.headerHeight };
}

Rect TableView::rectForFooter(std::int64_t section)
{
    Rect sec = rectForSection(section);
    // Also catches a section out of range, for which rectForSection gives an empty rectangle,
    // before m_sections is indexed. A section of zero width but some height still goes on.
    if (sec.isEmpty() && sec.height() <= 0)
        return {};
    double fh = m_sections[std::size_t(section)].footerHeight;
    return { 0, sec.maxY() - fh, sec.width(), fh };
}

std::optional<IndexPath> TableView::indexPathForRow(Point p)
{
    ensureData();
    for (std::size_t s = 0; s < m_sections.size(); ++s) {
        double y = m_sections[s].top + m_sections[s].headerHeight;
        for (std::size_t r = 0; r < m_sections[s].rowHeights.size(); ++r) {
            double h = m_sections[s].rowHeights[r];
            // The lower edge belongs to the next row: with rows of 44 starting at 28, y = 72 is
            // row 1. Points over headers and footers match no row.
            if (p.y >= y && p.y < y + h && p.x >= 0 && p.x < bounds().width())
                return IndexPath::make(std::int64_t(r), std::int64_t(s));
            y += h;
        }
    }
    return std::nullopt;
}

std::vector<IndexPath> TableView::indexPathsForRows(Rect rect)
{
    ensureData();
    std::vector<IndexPath> out;
    for (std::size_t s = 0; s < m_sections.size(); ++s) {
        double y = m_sections[s].top + m_sections[s].headerHeight;
        for (std::size_t r = 0; r < m_sections[s].rowHeights.size(); ++r) {
            double h = m_sections[s].rowHeights[r];
            // Rows that just touch the rectangle's edge and rows of zero height are left out.
            // Paths come out in section and row order, which the binary search in layoutCells
            // relies on.
            if (h > 0 && y < rect.maxY() && y + h > rect.minY())
                out.push_back(IndexPath::make(std::int64_t(r), std::int64_t(s)));
            y += h;
        }
    }
    return out;
}

std::optional<IndexPath> TableView::indexPathForCell(TableViewCell const* cell)
{
    // Lays out first so that the path matches the current data, which may call the data source;
    // laidOutIndexPathForCell reads the last layout without that.
    layoutIfNeeded();
    for (auto const& [p, c] : m_visible)
        if (c.get() == cell)
            return p;
    return std::nullopt;
}

std::optional<IndexPath> TableView::laidOutIndexPathForCell(TableViewCell const* cell) const
{
    for (auto const& [p, c] : m_visible)
        if (c.get() == cell)
            return p;
    return std::nullopt;
}

void TableView::recycle(IndexPath p)
{
    auto it = m_visible.find(p);
    if (it == m_visible.end())
        return;
    // This copy keeps the cell alive once the map and the superview have let go of it, so the
    // delegate can still be given it.
    auto cell = it->second;
    m_visible.erase(it);
    cell->removeFromSuperview();
    if (m_delegate)
        m_delegate->didEndDisplayingCell(*this, *cell, p);
    // A cell without an identifier is not pooled, since no later request could name it.
    if (!cell->reuseIdentifier().empty())
        m_reusePool[cell->reuseIdentifier()].push_back(cell);
}

void TableView::recycleAll()
{
    // Starts from the beginning each time, because recycle erases from the map and would
    // invalidate a running iterator.
    while (!m_visible.empty())
        recycle(m_visible.begin()->first);
}

void TableView::applySelectionToCell(TableViewCell& cell, IndexPath p)
{
    // m_selected is the record and the cell just mirrors it, so a selected row that scrolls away
    // and returns is marked again here.
    bool sel = m_selected.count(p) > 0;
    if (cell.isSelected() != sel)
        cell.setSelected(sel);
    if (cell.isEditing() != m_editing)
        cell.setEditing(m_editing);
    cell.m_showingDelete = m_deleteConfirmation == p;
    updateEditingControl(cell, p);
}

void TableView::updateEditingControl(TableViewCell& cell, IndexPath p)
{
    View* existing = cell.viewNamed(kDeleteControlName);
    // The control shows while editing, for rows the data source lets be edited and whose editing
    // style is Delete; without a delegate the style is taken to be Delete.
    bool wanted = m_editing && m_dataSource && m_dataSource->canEditRow(*this, p)
        && (m_delegate ? m_delegate->editingStyleForRow(*this, p) : CellEditingStyle::Delete) == CellEditingStyle::Delete;
    if (!wanted) {
        if (existing) {
            existing->removeFromSuperview();
            cell.setNeedsLayout();
        }
        return;
    }
    // Called again for cells that have the control already, so a second one must not be added.
    if (existing)
        return;
    auto control = std::make_shared<Button>(Rect { 8, cell.bounds().midY() - 11, 22, 22 });
    control->setName(kDeleteControlName);
    control->setBackgroundColor(Color::rgb255(255, 59, 48));
    control->layer().setCornerRadius(11);
    // The cell holds the control and the control holds this handler, so a strong pointer to the
    // cell would keep it alive in a cycle.
    std::weak_ptr<View> weakTable = weak_from_this();
    std::weak_ptr<View> weakCell = cell.weak_from_this();
    control->addTarget(this, [weakTable, weakCell](Control&) {
        auto table = std::static_pointer_cast<TableView>(weakTable.lock());
        auto c = std::static_pointer_cast<TableViewCell>(weakCell.lock());
        if (!table || !c)
            return;
        // The path is looked up at the tap, not captured, because inserted or deleted rows may
        // have renumbered the cell since.
        if (auto path = table->indexPathForCell(c.get()))
            table->swipeToDelete(*path);
    }, TouchUpInside);
    cell.addSubview(control);
    cell.setNeedsLayout();
}

void TableView::layoutCells()
{
    // Must run before m_inLayout is set, because ensureData does nothing while that flag is on.
    ensureData();
    if (m_inLayout)
        return;
    m_inLayout = true;
    Rect visible = bounds();
    auto wanted = indexPathsForRows(visible);
    // Collected first, since recycle erases from m_visible while this loop would still be walking
    // it. Recycling before new cells are asked for also lets them be reused in the same pass.
    std::vector<IndexPath> gone;
    for (auto const& [p, c] : m_visible)
        if (!std::binary_search(wanted.begin(), wanted.end(), p))
            gone.push_back(p);
    for (auto const& p : gone)
        recycle(p);
    for (auto const& p : wanted) {
        Rect r = rectForRow(p);
        auto it = m_visible.find(p);
        if (it != m_visible.end()) {
            // A row still on screen keeps its cell and is just moved; the data source is not asked
            // again. To refresh its content the cell has to be recycled first, as reloadRows does.
            it->second->setFrame(r);
            continue;
        }
        if (!m_dataSource)
            break;
        auto cell = m_dataSource->cellForRow(*this, p);
        if (!cell)
            continue;   // the phone would stop here; a missing cell just leaves the row empty
        // The data source may return a cell it holds itself that is also in the pool. It leaves
        // the pool here, or a later dequeue could give the same cell to a second row.
        for (auto& [id, pool] : m_reusePool)
            pool.erase(std::remove(pool.begin(), pool.end(), cell), pool.end());
        m_visible[p] = cell;
        // Index 1 keeps the cell above the background view. Headers are added at the end of the
        // subviews, so they lie over the cells.
        insertSubview(cell, m_backgroundView ? 1 : 0);
        cell->setFrame(r);
        applySelectionToCell(*cell, p);
        if (m_delegate)
            m_delegate->willDisplayCell(*this, *cell, p);
        // Runs after willDisplayCell, so what the delegate changed there is laid out in this pass.
        cell->layoutIfNeeded();
    }
    // Section headers of visible sections.
    for (std::size_t s = 0; s < m_sections.size(); ++s) {
        Rect hr = rectForHeader(std::int64_t(s));
        // A header is placed at its section's top and scrolls away with the rows; it is not pinned
        // to the top edge.
        bool show = hr.height() > 0 && hr.intersects(visible);
        auto it = m_headerViews.find(std::int64_t(s));
        if (!show) {
            if (it != m_headerViews.end() && it->second->superview() == this)
                it->second->removeFromSuperview();
            continue;
        }
        // The stored view comes first, then one from the delegate, then one made from the title.
        // Whatever is found is stored, so scrolling back does not build it again.
        ViewPtr header = it != m_headerViews.end() ? it->second : nullptr;
        if (!header && m_delegate)
            header = m_delegate->viewForHeader(*this, std::int64_t(s));
        if (!header && !m_sections[s].headerTitle.empty()) {
            auto h = std::make_shared<TableViewHeaderFooterView>();
            h->textLabel().setText(m_sections[s].headerTitle);
            if (m_style == TableViewStyle::Grouped) {
                h->textLabel().setFont(Font::system(14));
                h->setBackgroundColor(Color::clearColor());
            }
            header = h;
        }
        if (!header)
            continue;
        m_headerViews[std::int64_t(s)] = header;
        // Remembered before the view is added, so the delegate hears of a header when it comes on
        // screen and not at every layout.
        bool appearing = header->superview() != this;
        if (appearing)
            addSubview(header);
        header->setFrame(hr);
        if (appearing && m_delegate)
            m_delegate->willDisplayHeaderView(*this, *header, std::int64_t(s));
    }
    if (m_backgroundView)
        m_backgroundView->setFrame(bounds());
    m_inLayout = false;
}

void TableView::layoutSubviews()
{
    layoutCells();
}

void TableView::setFrame(Rect frame)
{
    Size old = bounds().size;
    ScrollView::setFrame(frame);
    // Moving the table without resizing it keeps the stored heights; a new size makes them be
    // asked again.
    if (old != bounds().size)
        invalidateLayout();
}

void TableView::setBounds(Rect b)
{
    Rect old = bounds();
    ScrollView::setBounds(b);
    // Row heights may depend on the width, so a new width drops the data, while a new height alone
    // keeps it. The `&&` keeps invalid data from becoming valid here. Scrolling changes the origin
    // and just needs layout.
    if (old.size != b.size)
        m_dataValid = m_dataValid && old.width() == b.width();
    if (old != b)
        setNeedsLayout();
}

void TableView::contentOffsetDidChange()
{
    setNeedsLayout();
}

TableViewCell* TableView::cellForRow(IndexPath p)
{
    // Layout comes first so that pending changes are in; a row outside the bounds gives null.
    layoutIfNeeded();
    auto it = m_visible.find(p);
    return it == m_visible.end() ? nullptr : it->second.get();
}

std::vector<TableViewCell*> TableView::visibleCells()
{
    layoutIfNeeded();
    std::vector<TableViewCell*> out;
    for (auto const& [p, c] : m_visible)
        out.push_back(c.get());
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows()
{
    layoutIfNeeded();
    // Worked out from the positions, so it also lists a visible row for which the data source gave
    // no cell.
    return indexPathsForRows(bounds());
}

View* TableView::headerViewForSection(std::int64_t section)
{
    layoutIfNeeded();
    auto it = m_headerViews.find(section);
    // Stored headers include some that are off screen, hence the superview check.
    return it != m_headerViews.end() && it->second->superview() == this ? it->second.get() : nullptr;
}

// Returns null when no cell with this identifier is waiting, and the caller then makes one. A
// returned cell has left the pool and belongs to the caller until a layout takes it.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(std::string const& identifier)
{
    auto it = m_reusePool.find(identifier);
    if (it == m_reusePool.end() || it->second.empty())
        return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

void TableView::registerCell(std::string const& identifier, std::function<std::shared_ptr<TableViewCell>()> factory)
{
    m_factories[identifier] = std::move(factory);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(std::string const& identifier, IndexPath)
{
    // Tries the pool, then the registered factory, then a plain Default cell. Cells go back to the
    // pool under their own identifier, so a factory has to give its cells the one it was
    // registered with.
    if (auto c = dequeueReusableCell(identifier))
        return c;
    auto it = m_factories.find(identifier);
    if (it == m_factories.end() || !it->second)
        return std::make_shared<TableViewCell>(CellStyle::Default, identifier);
    return it->second();
}

void TableView::reloadData()
{
    // As on the phone, a reload forgets the selection; screens select again afterwards.
    m_selected.clear();
    m_deleteConfirmation.reset();
    // The cells go to the pool, so the layout after a reload can use them again for other rows.
    recycleAll();
    // Taken out of the table before the map is cleared; otherwise they would stay on screen with
    // nothing left to track them.
    for (auto& [s, v] : m_headerViews)
        if (v->superview() == this)
            v->removeFromSuperview();
    m_headerViews.clear();
    // The data source is asked when the table next lays out or is queried, not now.
    invalidateLayout();
}

void TableView::reloadRows(std::vector<IndexPath> const& rows, RowAnimation)
{
    for (auto const& p : rows)
        recycle(p);
    invalidateLayout();
    // Inside beginUpdates and endUpdates the layout waits for endUpdates, when the data source's
    // changes are complete.
    if (m_updateDepth == 0)
        layoutIfNeeded();
}

void TableView::reloadSections(std::vector<std::int64_t> const& sections, RowAnimation)
{
    std::vector<IndexPath> gone;
    for (auto const& [p, c] : m_visible)
        if (std::find(sections.begin(), sections.end(), p.section) != sections.end())
            gone.push_back(p);
    for (auto const& p : gone)
        recycle(p);
    invalidateLayout();
}

// Renumbers the selection and the visible cells for row edits, so both stay with their rows.
// Removed paths count in the numbering before the edit, inserted ones in the numbering after it.
void TableView::shiftSelection(std::vector<IndexPath> const& removed, std::vector<IndexPath> const& inserted)
{
    auto remap = [&](std::set<IndexPath> const& in, bool dropRemoved) {
        std::set<IndexPath> out;
        for (IndexPath p : in) {
            bool drop = false;
            IndexPath q = p;
            // Compared with the original `p`, so the order of the removed rows does not matter:
            // with rows 1 and 3 removed, row 5 becomes 3.
            for (auto const& r : removed) {
                if (r == p && dropRemoved)
                    drop = true;
                else if (r.section == p.section && r.row < p.row)
                    --q.row;
            }
            if (drop)
                continue;
            std::vector<IndexPath> ins = inserted;
            // Insertions must be applied from the lowest up. Row 3 with rows inserted at 2 and 4
            // moves to 4 and then to 5; taking 4 first would stop at 4.
            std::sort(ins.begin(), ins.end());
            for (auto const& i : ins)
                if (i.section == q.section && i.row <= q.row)
                    ++q.row;
            out.insert(q);
        }
        return out;
    };
    m_selected = remap(m_selected, true);
    std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
    // Must run while the map still has the old numbering, because the removed paths are in it.
    for (auto const& r : removed)
        recycle(r);
    for (auto& [p, c] : m_visible) {
        auto s = remap({ p }, true);
        if (!s.empty())
            moved[*s.begin()] = c;
    }
    // Cells keep their rows under the new numbers, so the next layout moves them without asking
    // the data source for them.
    m_visible = std::move(moved);
    m_deleteConfirmation.reset();
}

void TableView::insertRows(std::vector<IndexPath> const& rows, RowAnimation)
{
    shiftSelection({}, rows);
    invalidateLayout();
    // Outside an update block this reads the data source at once, so its rows must be changed
    // before the call.
    if (m_updateDepth == 0)
        layoutIfNeeded();
}

void TableView::deleteRows(std::vector<IndexPath> const& rows, RowAnimation)
{
    shiftSelection(rows, {});
    invalidateLayout();
    if (m_updateDepth == 0)
        layoutIfNeeded();
}

void TableView::insertSections(std::vector<std::int64_t> const&, RowAnimation)
{
    // Paths are not renumbered for sections: all cells are recycled, the selection is dropped, and
    // the next layout starts afresh.
    recycleAll();
    m_selected.clear();
    invalidateLayout();
}

void TableView::deleteSections(std::vector<std::int64_t> const&, RowAnimation)
{
    recycleAll();
    m_selected.clear();
    invalidateLayout();
}

void TableView::moveRow(IndexPath from, IndexPath to)
{
    recycle(from);
    recycle(to);
    // Taken out and remembered, because shiftSelection drops the selection of a removed row.
    bool wasSelected = m_selected.erase(from) > 0;
    // A move is a removal and then an insertion, so `to` is the final place. Moving row 1 to 3
    // turns row 2 into 1 and row 3 into 2, while row 4 goes to 3 and back to 4.
    shiftSelection({ from }, { to });
    if (wasSelected)
        m_selected.insert(to);
    invalidateLayout();
}

void TableView::beginUpdates()
{
    ++m_updateDepth;
}

void TableView::endUpdates()
{
    if (m_updateDepth > 0)
        --m_updateDepth;
    // Nested blocks wait for the outermost one, which rebuilds the positions and lays out once for
    // all the edits.
    if (m_updateDepth > 0)
        return;
    invalidateLayout();
    ensureData();
    layoutIfNeeded();
}

void TableView::scrollToRow(IndexPath p, ScrollPosition position, bool animated)
{
    ensureData();
    if (!isValid(p))
        return;
    Rect r = rectForRow(p);
    Rect b = bounds();
    double y = b.y();
    switch (position) {
    case ScrollPosition::Top: y = r.minY(); break;
    case ScrollPosition::Middle: y = r.midY() - b.height() / 2; break;
    case ScrollPosition::Bottom: y = r.maxY() - b.height(); break;
    // Scrolls as little as possible: a row from 440 to 484 in a table showing 0 to 480 gives
    // offset 4, and a row fully in view gives no change.
    case ScrollPosition::None:
        if (r.minY() < b.minY())
            y = r.minY();
        else if (r.maxY() > b.maxY())
            y = r.maxY() - b.height();
        break;
    }
    y = std::clamp(y, -contentInset().top, maximumContentOffset().y);
    setContentOffset({ b.x(), y }, animated);
    // The offset is set at once even when animated, so after this the row's cell can be fetched
    // right away.
    layoutIfNeeded();
}

void TableView::scrollToNearestSelectedRow(ScrollPosition position, bool animated)
{
    if (auto p = indexPathForSelectedRow())
        scrollToRow(*p, position, animated);
}

void TableView::selectRow(std::optional<IndexPath> p, bool animated, ScrollPosition position)
{
    ensureData();
    if (!p) {
        // Walks a copy, because deselectRow erases from m_selected.
        for (auto q : std::set<IndexPath>(m_selected))
            deselectRow(q, animated);
        return;
    }
    if (!isValid(*p) || (!m_allowsSelection && !m_editing))
        return;
    bool multiple = m_editing ? m_allowsMultipleSelectionDuringEditing : m_allowsMultipleSelection;
    if (!multiple) {
        for (auto q : std::set<IndexPath>(m_selected))
            if (q != *p)
                deselectRow(q, animated);
    }
    // Selecting by code tells the delegate nothing about selection; userSelect does that for taps.
    m_selected.insert(*p);
    if (position != ScrollPosition::None)
        scrollToRow(*p, position, animated);
    // A row off screen has no cell yet; applySelectionToCell marks it when it comes in.
    if (auto* c = cellForRow(*p))
        c->setSelected(true, animated);
}

void TableView::deselectRow(IndexPath p, bool animated)
{
    m_selected.erase(p);
    auto it = m_visible.find(p);
    if (it != m_visible.end())
        it->second->setSelected(false, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const
{
    if (m_selected.empty())
        return std::nullopt;
    // With several rows selected, the first in index path order, not the one chosen first.
    return *m_selected.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const
{
    return { m_selected.begin(), m_selected.end() };
}

void TableView::setEditing(bool editing, bool animated)
{
    if (m_editing == editing)
        return;
    // Set before the loop below, because updateEditingControl reads it to decide whether the cell
    // needs its control.
    m_editing = editing;
    cancelDeleteConfirmation();
    // Leaving editing clears the selection every time; entering it does so unless selection during
    // editing is allowed.
    if (!editing || !m_allowsSelectionDuringEditing)
        selectRow(std::nullopt, false, ScrollPosition::None);
    for (auto& [p, c] : m_visible) {
        c->setEditing(editing, animated);
        updateEditingControl(*c, p);
    }
}

void TableView::userSelect(IndexPath tapped)
{
    if (m_editing ? !m_allowsSelectionDuringEditing : !m_allowsSelection)
        return;
    // Holds the table alive through the delegate calls below, since a delegate may close the
    // screen that owns it.
    auto keep = weak_from_this().lock();
    // The delegate may refuse the tap or answer with another row, so everything below works with
    // `target`.
    std::optional<IndexPath> target = m_delegate ? m_delegate->willSelectRow(*this, tapped) : tapped;
    if (!target)
        return;
    // The delegate may have changed the data while it was asked, so the row is checked again.
    ensureData();
    if (!isValid(*target))
        return;
    bool multiple = m_editing ? m_allowsMultipleSelectionDuringEditing : m_allowsMultipleSelection;
    // With multiple selection a tap on a selected row deselects it, unless the delegate refuses.
    if (multiple && m_selected.count(*target)) {
        auto d = m_delegate ? m_delegate->willDeselectRow(*this, *target) : target;
        if (d) {
            deselectRow(*d, false);
            if (m_delegate)
                m_delegate->didDeselectRow(*this, *d);
        }
        return;
    }
    if (!multiple) {
        for (auto q : std::set<IndexPath>(m_selected)) {
            if (q == *target)
                continue;
            auto d = m_delegate ? m_delegate->willDeselectRow(*this, q) : std::optional<IndexPath>(q);
            // A delegate that refuses leaves this row selected beside the new one.
            if (!d)
                continue;
            deselectRow(*d, false);
            if (m_delegate)
                m_delegate->didDeselectRow(*this, *d);
        }
    }
    // Recorded before didSelectRow, so the delegate already reads the new selection. In single
    // selection, tapping the selected row again calls didSelectRow again.
    m_selected.insert(*target);
    if (auto* c = cellForRow(*target))
        c->setSelected(true);
    if (m_delegate)
        m_delegate->didSelectRow(*this, *target);
}

void TableView::cellTouchBegan(TableViewCell& cell)
{
    auto p = indexPathForCell(&cell);
    // While a delete button is open nothing highlights; the end of this touch closes the button.
    if (!p || m_deleteConfirmation)
        return;
    if (m_delegate && !m_delegate->shouldHighlightRow(*this, *p))
        return;
    if (m_editing ? !m_allowsSelectionDuringEditing : !m_allowsSelection)
        return;
    m_highlightedRow = p;
    cell.setHighlighted(true);
}

void TableView::cellTouchEnded(TableViewCell& cell, bool inside)
{
    auto p = indexPathForCell(&cell);
    if (m_deleteConfirmation) {
        // The touch is spent on closing the delete button and selects nothing.
        cancelDeleteConfirmation();
        return;
    }
    // The cell must still be at the path highlighted at touch down. If the rows were renumbered in
    // between, the touch selects nothing.
    bool wasHighlighted = m_highlightedRow && p && *m_highlightedRow == *p;
    m_highlightedRow.reset();
    cell.setHighlighted(false);
    if (p && inside && wasHighlighted)
        userSelect(*p);
}

void TableView::cellTouchCancelled(TableViewCell& cell)
{
    m_highlightedRow.reset();
    cell.setHighlighted(false);
}

// Goes through the same steps as a finger. True means the row had a cell, not that it was
// selected: a delegate may still refuse.
bool TableView::tapRow(IndexPath p)
{
    auto* cell = cellForRow(p);
    if (!cell)
        return false;
    cellTouchBegan(*cell);
    cellTouchEnded(*cell, true);
    return true;
}

bool TableView::swipeToDelete(IndexPath p)
{
    auto* cell = cellForRow(p);
    if (!cell || !m_dataSource)
        return false;
    if (!m_dataSource->canEditRow(*this, p))
        return false;
    if ((m_delegate ? m_delegate->editingStyleForRow(*this, p) : CellEditingStyle::Delete) != CellEditingStyle::Delete)
        return false;
    // One delete button is open at a time; the earlier one is closed, and its row's editing ended,
    // before the new path is stored.
    cancelDeleteConfirmation();
    m_deleteConfirmation = p;
    cell->m_showingDelete = true;
    auto button = std::make_shared<Button>(Rect {}, Button::Type::Custom);
    button->setName(kDeleteButtonName);
    button->setTitle(m_delegate ? m_delegate->titleForDeleteConfirmationButton(*this, p) : "Delete");
    button->setBackgroundColor(Color::rgb255(255, 59, 48));
    // The table reaches this handler through its cell and button, so a strong pointer would keep
    // the table alive in a cycle.
    std::weak_ptr<View> weak = weak_from_this();
    button->addTarget(this, [weak](Control&) {
        if (auto self = std::static_pointer_cast<TableView>(weak.lock()))
            self->tapDeleteConfirmation();
    }, TouchUpInside);
    cell->addSubview(button);
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    if (m_delegate)
        m_delegate->willBeginEditingRow(*this, p);
    return true;
}

bool TableView::tapDeleteConfirmation()
{
    if (!m_deleteConfirmation || !m_dataSource)
        return false;
    // Copied before the reset below, since the path is still needed for the cell, the commit and
    // the delegate.
    IndexPath p = *m_deleteConfirmation;
    // The commit may lead to the table being released, and the delegate call after it still uses
    // the table.
    auto keep = weak_from_this().lock();
    // Cleared before the commit, which may delete rows or reload and so come back into this table.
    m_deleteConfirmation.reset();
    if (auto it = m_visible.find(p); it != m_visible.end()) {
        it->second->m_showingDelete = false;
        if (auto* b = it->second->viewNamed(kDeleteButtonName))
            b->removeFromSuperview();
    }
    // The table removes no row itself: the data source changes its data and then calls deleteRows
    // or reloadData.
    m_dataSource->commitEditingStyle(*this, CellEditingStyle::Delete, p);
    // `p` is in the numbering from before the commit, so by now it may name another row or none.
    if (m_delegate)
        m_delegate->didEndEditingRow(*this, p);
    return true;
}

void TableView::cancelDeleteConfirmation()
{
    if (!m_deleteConfirmation)
        return;
    IndexPath p = *m_deleteConfirmation;
    // Reset before the delegate is told, so a call back into this method finds nothing to cancel.
    m_deleteConfirmation.reset();
    if (auto it = m_visible.find(p); it != m_visible.end()) {
        it->second->m_showingDelete = false;
        if (auto* b = it->second->viewNamed(kDeleteButtonName))
            b->removeFromSuperview();
    }
    if (m_delegate)
        m_delegate->didEndEditingRow(*this, p);
}

bool TableView::tapDeleteControl(IndexPath p)
{
    auto* cell = cellForRow(p);
    if (!cell || !m_editing)
        return false;
    auto* control = cell->viewNamed(kDeleteControlName);
    // Opens the delete button and no more; the row goes when tapDeleteConfirmation follows.
    return control && swipeToDelete(p);
}

bool TableView::tapAccessoryButton(IndexPath p)
{
    auto* cell = cellForRow(p);
    if (!cell || !m_delegate)
        return false;
    auto a = cell->accessoryType();
    // The other accessory types are just marks, so a tap on them is not reported.
    if (a != CellAccessory::DetailButton && a != CellAccessory::DetailDisclosureButton)
        return false;
    m_delegate->accessoryButtonTapped(*this, p);
    return true;
}

void TableView::describe(fnd::Dictionary& out) const
{
    ScrollView::describe(out);
    out["editing"] = m_editing;
    fnd::Array sel;
    for (auto const& p : m_selected)
        sel.push_back(fnd::Array { p.section, p.row });
    out["selectedRows"] = sel;
    fnd::Array rows;
    // Reports the cells of the last layout without starting a new one, so changes still waiting
    // for layout do not show here.
    for (auto const& [p, c] : m_visible)
        rows.push_back(fnd::Dictionary { { "section", p.section }, { "row", p.row }, { "text", c->textLabel().text() } });
    out["visibleRows"] = rows;
}

}
