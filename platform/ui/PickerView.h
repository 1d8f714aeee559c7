/*
 * Declares a picker of side-by-side wheels whose counts come from a data source and whose titles
 * and pick callbacks go through a delegate. Setting the data source reads the counts at once and
 * sizes the selection, which later calls index by component. Both helpers are held as raw
 * pointers, so they must outlive the picker or be set to null first.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ui/View.h"

namespace ui {

class PickerView;

// Supplies the counts. The picker asks again on each query instead of storing them, and treats
// negative counts as 0.
class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual std::int64_t numberOfComponents(PickerView&) = 0;
    virtual std::int64_t numberOfRows(PickerView&, std::int64_t component) = 0;
};

// Each answer has a default, so a delegate overrides just what it needs; without titleForRow the
// titles are empty.
class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::string titleForRow(PickerView&, std::int64_t row, std::int64_t component)
    {
        (void)row;
        (void)component;
        return {};
    }
    virtual void didSelectRow(PickerView&, std::int64_t row, std::int64_t component) { (void)row; (void)component; }
    virtual double widthForComponent(PickerView& picker, std::int64_t component);
    virtual double rowHeightForComponent(PickerView&, std::int64_t) { return 32; }
};

// Wheels of rows. selectRow by code tells nobody; pick() is the person turning a wheel (didSelectRow follows).
class PickerView : public View {
public:
    explicit PickerView(Rect frame = {});
    char const* className() const override { return "PickerView"; }

    PickerViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(PickerViewDataSource* d) { m_dataSource = d; reloadAllComponents(); }   // not owned
    PickerViewDelegate* delegate() const { return m_delegate; }
    // Unlike setDataSource this reloads nothing, since no count or selected row depends on the
    // delegate.
    void setDelegate(PickerViewDelegate* d) { m_delegate = d; }   // not owned
    bool showsSelectionIndicator() const { return m_showsSelectionIndicator; }
    void setShowsSelectionIndicator(bool s) { m_showsSelectionIndicator = s; }

    std::int64_t numberOfComponents() const;
    std::int64_t numberOfRows(std::int64_t component) const;
    void reloadAllComponents();
    void reloadComponent(std::int64_t component);
    // Rows out of range are clamped into the component; -1 when it has no rows.
    void selectRow(std::int64_t row, std::int64_t component, bool animated = false);
    std::int64_t selectedRow(std::int64_t component) const;
    std::string titleForRow(std::int64_t row, std::int64_t component) const;

    bool pick(std::int64_t row, std::int64_t component = 0);
    void describe(fnd::Dictionary& out) const override;

private:
    PickerViewDataSource* m_dataSource = nullptr;
    PickerViewDelegate* m_delegate = nullptr;
    bool m_showsSelectionIndicator = true;
    // The selected row of each component by index, -1 for one without rows. Its size is the
    // component count of the last reload.
    std::vector<std::int64_t> m_selected;
};

}
