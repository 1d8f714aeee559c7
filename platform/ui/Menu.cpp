/*
 * Holds one edit menu's items, target and visibility, and announces showing and hiding through
 * notifications. Choosing an item hides the menu before the item's action runs.
 */
#include "ui/Menu.h"

#include "foundation/NotificationCenter.h"

namespace ui {

MenuController& MenuController::shared()
{
    static MenuController m;
    return m;
}

void MenuController::setTargetRect(Rect rect, View* view)
{
    m_targetRect = rect;
    m_targetView = view;
}

void MenuController::setMenuVisible(bool visible, bool)
{
    if (visible == m_visible)
        return;
    if (visible && m_items.empty())
        return;
    if (visible)
        fnd::NotificationCenter::defaultCenter().post(kWillShowMenu, this);
    // The flag changes after the will-show post and before the did-hide post, so observers of
    // either one read isMenuVisible() as false.
    m_visible = visible;
    if (!visible)
        fnd::NotificationCenter::defaultCenter().post(kDidHideMenu, this);
}

bool MenuController::chooseItem(std::string const& title)
{
    if (!m_visible)
        return false;
    for (auto const& item : m_items) {
        if (item.title != title)
            continue;
        // Copied because observers of the hide may replace m_items, which would leave `item`
        // dangling before the action runs.
        auto action = item.action;
        setMenuVisible(false);
        if (action)
            action();
        return true;
    }
    return false;
}

std::vector<std::string> MenuController::itemTitles() const
{
    std::vector<std::string> out;
    for (auto const& i : m_items)
        out.push_back(i.title);
    return out;
}

void MenuController::resetForTesting()
{
    m_items.clear();
    m_visible = false;
    m_targetView = nullptr;
    m_targetRect = {};
}

}
