/*
 * Wraps a blank page in a navigation controller and keeps a loading indicator in its bar between
 * the start and finish calls. Cancelling first takes the indicator down, then reports through the
 * callback, then closes the screen if it was presented.
 */
#include "VORNMurmurcase/settings/BoxAuthorizationNavigationController.h"

#include <algorithm>
#include <utility>

BoxAuthorizationNavigationController::BoxAuthorizationNavigationController(std::function<void()> cancelled)
    : ui::NavigationController(ui::make<ui::ViewController>()), m_cancelled(std::move(cancelled))
{
    // The base constructor has already made the blank page the root, so it is the top controller
    // here.
    auto& page = *topViewController();
    // A blank page, as the sign-in page looks while it loads; the middle of the bar is the indicator's.
    page.view()->setBackgroundColor(ui::Color::whiteColor());
    auto cancel = std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Cancel,
                                                      [this](ui::BarButtonItem&) { authorizationDidCancel(); });
    cancel->setName("boxAuthorizationCancel");
    page.navigationItem().setLeftBarButtonItem(cancel);
    setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
}

std::shared_ptr<ui::ActivityIndicatorView> const& BoxAuthorizationNavigationController::activityView()
{
    // Finishing a load empties this pointer, so the next start makes a new indicator.
    if (!m_activityView) {
        m_activityView = ui::make<ui::ActivityIndicatorView>(ui::ActivityIndicatorView::Style::Gray);
        m_activityView->setName("boxAuthorizationActivity");
        m_activityView->setHidesWhenStopped(true);
    }
    return m_activityView;
}

void BoxAuthorizationNavigationController::authorizationDidStartLoading()
{
    auto& indicator = *activityView();
    if (indicator.isAnimating())
        return;
    auto& bar = navigationBar();
    auto const size = indicator.frame().size;
    // Clamped at 0, so an indicator larger than the bar starts at its edge. A 20 by 20 one in a
    // 320 by 44 bar lands at (150, 12).
    indicator.setFrame({ std::max(0.0, (bar.bounds().size.width - size.width) / 2),
                         std::max(0.0, (bar.bounds().size.height - size.height) / 2), size.width, size.height });
    bar.addSubview(m_activityView);
    indicator.startAnimating();
}

void BoxAuthorizationNavigationController::authorizationDidFinishLoading()
{
    // Tests the member, as activityView() would create an indicator just to remove it.
    if (!m_activityView)
        return;
    m_activityView->stopAnimating();
    m_activityView->removeFromSuperview();
    m_activityView.reset();
}

void BoxAuthorizationNavigationController::authorizationDidCancel()
{
    authorizationDidFinishLoading();
    // The callback is taken out before it runs, so a second Cancel, even from inside it, reports
    // nothing. It must leave this controller alive, since the lines after it still use the object.
    if (auto cancelled = std::exchange(m_cancelled, nullptr))
        cancelled();
    if (presentingViewController())
        dismiss(true);
}
