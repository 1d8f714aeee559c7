/*
 * Keeps one selected row per wheel and holds it within the row counts the data source reports.
 * Reloading and selecting by code clamp the row, while pick() refuses a bad row and then tells the
 * delegate. Titles are asked from the delegate when needed and are not stored.
 */
#include "ui/PickerView.h"

#include <algorithm>

namespace ui {

double PickerViewDelegate::widthForComponent(PickerView& picker, std::int64_t)
{
    // At least one component is assumed, so an empty picker does not divide by zero. A 320-point
    // picker with two wheels gives 160 each.
    auto n = std::max<std::int64_t>(1, picker.numberOfComponents());
    return picker.bounds().width() / double(n);
}

PickerView::PickerView(Rect frame)
    : View(frame.isEmpty() ? Rect { frame.x(), frame.y(), 320, 216 } : frame)
{
}

std::int64_t PickerView::numberOfComponents() const
{
    return m_dataSource ? std::max<std::int64_t>(0, m_dataSource->numberOfComponents(const_cast<PickerView&>(*this))) : 0;
}

std::int64_t PickerView::numberOfRows(std::int64_t component) const
{
    if (!m_dataSource || component < 0 || component >= numberOfComponents())
        return 0;
    return std::max<std::int64_t>(0, m_dataSource->numberOfRows(const_cast<PickerView&>(*this), component));
}

void PickerView::reloadAllComponents()
{
    auto n = numberOfComponents();
    // Resizing keeps the rows of wheels that remain and starts new ones at row 0; reloadComponent
    // then fits each to its row count.
    m_selected.resize(std::size_t(n), 0);
    for (std::int64_t c = 0; c < n; ++c)
        reloadComponent(c);
}

void PickerView::reloadComponent(std::int64_t component)
{
    if (component < 0 || component >= std::int64_t(m_selected.size()))
        return;
    auto rows = numberOfRows(component);
    auto& sel = m_selected[std::size_t(component)];
    // A wheel without rows holds -1, and goes back to row 0 once it has some. Row 7 in a wheel cut
    // to 5 rows becomes 4.
    sel = rows == 0 ? -1 : std::clamp<std::int64_t>(sel < 0 ? 0 : sel, 0, rows - 1);
    setNeedsDisplay();
}

void PickerView::selectRow(std::int64_t row, std::int64_t component, bool)
{
    // The data source may report another number of wheels than at the last reload, so the
    // selection is resized before it is indexed.
    if (std::int64_t(m_selected.size()) != numberOfComponents())
        reloadAllComponents();
    if (component < 0 || component >= std::int64_t(m_selected.size()))
        return;
    auto rows = numberOfRows(component);
    m_selected[std::size_t(component)] = rows == 0 ? -1 : std::clamp<std::int64_t>(row, 0, rows - 1);
    setNeedsDisplay();
}

std::int64_t PickerView::selectedRow(std::int64_t component) const
{
    if (component < 0 || component >= std::int64_t(m_selected.size()))
        return -1;
    return m_selected[std::size_t(component)];
}

std::string PickerView::titleForRow(std::int64_t row, std::int64_t component) const
{
    if (!m_delegate || row < 0 || row >= numberOfRows(component))
        return {};
    return m_delegate->titleForRow(const_cast<PickerView&>(*this), row, component);
}

bool PickerView::pick(std::int64_t row, std::int64_t component)
{
    // Checked here because selectRow would clamp, and the delegate would then hear a row other
    // than the one selected.
    if (row < 0 || row >= numberOfRows(component))
        return false;
    selectRow(row, component);
    if (m_delegate)
        m_delegate->didSelectRow(*this, row, component);
    return true;
}

void PickerView::describe(fnd::Dictionary& out) const
{
    View::describe(out);
    fnd::Array sel;
    fnd::Array titles;
    for (std::size_t c = 0; c < m_selected.size(); ++c) {
        sel.push_back(m_selected[c]);
        titles.push_back(titleForRow(m_selected[c], std::int64_t(c)));
    }
    out["selectedRows"] = sel;
    // One wheel gives its title as a plain value; any other number of wheels gives an array.
    out["text"] = titles.size() == 1 ? titles[0] : fnd::Value(titles);
}

}
