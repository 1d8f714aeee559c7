#pragma once
#include <functional>
#include <memory>

#include "ui/UI.h"

// The frame of the Box sign-in while the browser shows the service's page: a waiting screen whose bar shows an
// activity indicator in its middle and the system Cancel button. Cancel reports once and closes the screen,
// animated. Main thread.
class BoxAuthorizationNavigationController : public ui::NavigationController {
public:
    explicit BoxAuthorizationNavigationController(std::function<void()> cancelled);
    char const* className() const override { return "BoxAuthorizationNavigationController"; }

    // Gray, hidden when stopped, made on first use.
    std::shared_ptr<ui::ActivityIndicatorView> const& activityView();

    // The page started loading: the indicator, unless already turning, goes to the middle of the bar and starts.
    void authorizationDidStartLoading();
    // The page finished loading: the indicator stops and leaves the bar.
    void authorizationDidFinishLoading();
    // The person gave up waiting.
    void authorizationDidCancel();

private:
    std::shared_ptr<ui::ActivityIndicatorView> m_activityView;
    std::function<void()> m_cancelled;
};
