#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ui/View.h"

namespace ui {

// The edit menu (the long-press menu of rows): items with titles and actions, shown pointing at a rectangle of a
// view. Choosing an item hides the menu and runs its action; hiding posts kDidHideMenu. Main thread.
class MenuController {
public:
    static constexpr char const* kWillShowMenu = "MenuControllerWillShowMenuNotification";
    static constexpr char const* kDidHideMenu = "MenuControllerDidHideMenuNotification";

    struct Item {
        std::string title;
        std::function<void()> action;
    };

    static MenuController& shared();

    std::vector<Item> const& menuItems() const { return m_items; }
    void setMenuItems(std::vector<Item> items) { m_items = std::move(items); }
    void setTargetRect(Rect rect, View* view);
    Rect targetRect() const { return m_targetRect; }
    View* targetView() const { return m_targetView; }
    bool isMenuVisible() const { return m_visible; }
    void setMenuVisible(bool visible, bool animated = false);
    // The person chooses an item: false when the menu is hidden or has no such item.
    bool chooseItem(std::string const& title);
    std::vector<std::string> itemTitles() const;
    void update() {}

    // Tests: hide without notifications and forget the items.
    void resetForTesting();

private:
    std::vector<Item> m_items;
    Rect m_targetRect;
    View* m_targetView = nullptr;
    bool m_visible = false;
};

}
