#pragma once
#include "ui/UI.h"

// Holds one view at a time and slides the next one in while the current one slides out. Main thread.
class LkShiftingView : public ui::View {
public:
    enum Direction : unsigned { Forward = 0, Backward = 1 };

    using ui::View::View;
    char const* className() const override { return "LkShiftingView"; }

    ui::View* currentView() const { return m_currentView.get(); }
    // Replaces the current view at once.
    void setCurrentView(ui::ViewPtr view);
    // Forward: the new view enters from the right; Backward: from the left; any other value: in place. The old view
    // stops taking touches and leaves the container when the 0.3-second slide ends.
    void showView(ui::ViewPtr view, unsigned direction);
    void layoutSubviews() override;

private:
    ui::ViewPtr m_currentView;
};
