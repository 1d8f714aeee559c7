/*
 * Shows one tracked view at a time, swapping it at once or sliding old and new together by the
 * same distance, and pins the current view to the bounds at layout.
 */
#include "VORNMurmurcase/settings/LkPasscodeView/LkShiftingView.h"

void LkShiftingView::setCurrentView(ui::ViewPtr view)
{
    if (m_currentView)
        m_currentView->removeFromSuperview();
    m_currentView = std::move(view);
    if (m_currentView)
        addSubview(m_currentView);
    setNeedsLayout();
}

void LkShiftingView::showView(ui::ViewPtr view, unsigned direction)
{
    ui::ViewPtr old = m_currentView;
    if (old)
        old->setUserInteractionEnabled(false);
    double const width = bounds().width();
    double shift = direction == Forward ? width : direction == Backward ? -width : 0;
    // At a width of 320, Forward starts the new view at x = 320 and Backward at -320. Moving both
    // views by -shift brings the new one to 0 and the old one to -320 or 320.
    ui::Rect start = bounds();
    start.origin.x += shift;
    view->setFrame(start);
    addSubview(view);
    m_currentView = view;
    ui::View::animate(
        0.3, 0, ui::AnimationNone,
        [view, old, shift] {
            auto move = [shift](ui::View& v) {
                ui::Rect f = v.frame();
                f.origin.x -= shift;
                v.setFrame(f);
            };
            move(*view);
            if (old)
                move(*old);
        },
        [old](bool) {
            if (old)
                old->removeFromSuperview();
        });
}

void LkShiftingView::layoutSubviews()
{
    if (m_currentView)
        m_currentView->setFrame(bounds());
}
