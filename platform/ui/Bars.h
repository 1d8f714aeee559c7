#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Control.h"
#include "ui/Label.h"

namespace ui {

class BarButtonItem;
class NavigationBar;
class TabBar;

enum class BarStyle { Default, Black };

// A button of a navigation bar or toolbar: text, image, a system item or a custom view. Pressing it (a touch on
// its button in a bar, or press()) sends its action. Main thread.
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    enum class SystemItem {
        Done, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Compose, Reply, Action, Organize, Bookmarks,
        Search, Refresh, Stop, Camera, Trash, Play, Pause, Rewind, FastForward, Undo, Redo
    };
    enum class Style { Plain, Bordered, Done };
    using Action = std::function<void(BarButtonItem& sender)>;

    BarButtonItem(std::string title, Style style, Action action = {});
    BarButtonItem(Image image, Style style, Action action = {});
    BarButtonItem(SystemItem item, Action action = {});
    explicit BarButtonItem(ViewPtr customView);
    static std::shared_ptr<BarButtonItem> flexibleSpace() { return std::make_shared<BarButtonItem>(SystemItem::FlexibleSpace); }
    static std::shared_ptr<BarButtonItem> fixedSpace(double width);

    // The system item's text as shown ("Done", "Cancel", "Edit" ...; "" for images and spaces).
    std::string title() const;
    void setTitle(std::string t) { m_title = std::move(t); changed(); }
    Image image() const { return m_image; }
    void setImage(Image i) { m_image = std::move(i); changed(); }
    Style style() const { return m_style; }
    void setStyle(Style s) { m_style = s; changed(); }
    std::optional<SystemItem> systemItem() const { return m_systemItem; }
    bool isSpace() const;
    View* customView() const { return m_customView.get(); }
    void setCustomView(ViewPtr v) { m_customView = std::move(v); changed(); }
    double width() const { return m_width; }
    void setWidth(double w) { m_width = w; changed(); }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool e);
    std::int64_t tag() const { return m_tag; }
    void setTag(std::int64_t t) { m_tag = t; }
    std::optional<Color> tintColor() const { return m_tint; }
    void setTintColor(std::optional<Color> c) { m_tint = c; changed(); }
    // The title's colour: the item's own tint, else the appearance's title colour; none leaves it to the bar's tint.
    std::optional<Color> titleColor() const;
    std::string const& name() const { return m_name; }
    void setName(std::string n);   // carried by its button in a bar
    std::string const& accessibilityLabel() const { return m_accessibilityLabel; }
    void setAccessibilityLabel(std::string l);   // carried by its button in a bar, as its name is
    void setAction(Action a) { m_action = std::move(a); }

    // Sends the action when enabled; answers whether it did.
    bool press();
    // The view that shows the item in a bar (the custom view, or a button the bar made); null while not shown.
    View* view() const;

private:
    friend class NavigationBar;
    friend class Toolbar;
    void changed();
    ViewPtr makeView();
    void applyColours(Button& button) const;

    std::string m_title;
    Image m_image;
    Style m_style = Style::Plain;
    std::optional<SystemItem> m_systemItem;
    ViewPtr m_customView;
    double m_width = 0;
    bool m_enabled = true;
    std::int64_t m_tag = 0;
    std::optional<Color> m_tint;
    std::string m_name;
    std::string m_accessibilityLabel;
    Action m_action;
    std::weak_ptr<View> m_view;
    std::function<void()> m_onChange;
};

using BarButtonItemPtr = std::shared_ptr<BarButtonItem>;

// What a controller shows in the navigation bar while it is on top.
class NavigationItem {
public:
    std::string const& title() const { return m_title; }
    void setTitle(std::string t) { m_title = std::move(t); changed(); }
    View* titleView() const { return m_titleView.get(); }
    void setTitleView(ViewPtr v) { m_titleView = std::move(v); changed(); }
    std::string const& prompt() const { return m_prompt; }
    void setPrompt(std::string p) { m_prompt = std::move(p); changed(); }
    BarButtonItemPtr leftBarButtonItem() const { return m_left.empty() ? nullptr : m_left.front(); }
    void setLeftBarButtonItem(BarButtonItemPtr item, bool animated = false);
    std::vector<BarButtonItemPtr> const& leftBarButtonItems() const { return m_left; }
    void setLeftBarButtonItems(std::vector<BarButtonItemPtr> items, bool animated = false);
    BarButtonItemPtr rightBarButtonItem() const { return m_right.empty() ? nullptr : m_right.front(); }
    void setRightBarButtonItem(BarButtonItemPtr item, bool animated = false);
    std::vector<BarButtonItemPtr> const& rightBarButtonItems() const { return m_right; }
    void setRightBarButtonItems(std::vector<BarButtonItemPtr> items, bool animated = false);
    BarButtonItemPtr backBarButtonItem() const { return m_back; }
    void setBackBarButtonItem(BarButtonItemPtr item) { m_back = std::move(item); changed(); }
    bool hidesBackButton() const { return m_hidesBack; }
    void setHidesBackButton(bool h, bool animated = false);

    void setOnChange(std::function<void()> f) { m_onChange = std::move(f); }

private:
    void changed()
    {
        if (m_onChange)
            m_onChange();
    }
    std::string m_title;
    ViewPtr m_titleView;
    std::string m_prompt;
    std::vector<BarButtonItemPtr> m_left;
    std::vector<BarButtonItemPtr> m_right;
    BarButtonItemPtr m_back;
    bool m_hidesBack = false;
    std::function<void()> m_onChange;
};

// The bar at the top of a navigation controller: the back button, the title (or title view) and the items of
// the top item, laid out as buttons that take touches. 44 points high.
class NavigationBar : public View {
public:
    static constexpr double kHeight = 44;
    static constexpr double kCompactHeight = 32;   // phone in landscape

    explicit NavigationBar(Rect frame = {});
    ~NavigationBar() override;
    char const* className() const override { return "NavigationBar"; }

    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle s) { m_barStyle = s; setNeedsDisplay(); }
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool t) { m_translucent = t; }
    // Own colour, else the appearance's, else by the bar style.
    Color barTintColor() const;
    void setBarTintColor(std::optional<Color> c) { m_barTint = c; setNeedsDisplay(); }
    Color itemTintColor() const;   // the items' tint: own tint colour, else the appearance's, else blue
    Color titleColor() const;
    Font titleFont() const;
    Image backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(Image i) { m_backgroundImage = std::move(i); }

    // Items as a navigation controller keeps them: the top one shows.
    void setItems(std::vector<NavigationItem*> items);
    NavigationItem* topItem() const { return m_items.empty() ? nullptr : m_items.back(); }
    NavigationItem* backItem() const { return m_items.size() < 2 ? nullptr : m_items[m_items.size() - 2]; }
    // The back button press (the navigation controller pops).
    void setBackAction(std::function<void()> f) { m_backAction = std::move(f); }

    Label& titleLabel() { return *m_titleLabel; }
    Button* backButton() const { return m_backButton.get(); }
    // The title the back button shows: the back item's back button title, else its title, else "Back".
    std::string backButtonTitle() const;

    void layoutSubviews() override;
    void describe(fnd::Dictionary& out) const override;

private:
    void rebuild();

    BarStyle m_barStyle = BarStyle::Default;
    bool m_translucent = true;
    std::optional<Color> m_barTint;
    Image m_backgroundImage;
    std::vector<NavigationItem*> m_items;
    std::function<void()> m_backAction;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<Button> m_backButton;
    std::vector<ViewPtr> m_itemViews;
    std::vector<BarButtonItemPtr> m_shownLeft;
    std::vector<BarButtonItemPtr> m_shownRight;
};

// A bar of items laid out from the left, flexible spaces sharing what is left. 44 points high.
class Toolbar : public View {
public:
    static constexpr double kHeight = 44;

    explicit Toolbar(Rect frame = {});
    ~Toolbar() override;
    char const* className() const override { return "Toolbar"; }

    std::vector<BarButtonItemPtr> const& items() const { return m_items; }
    void setItems(std::vector<BarButtonItemPtr> items, bool animated = false);
    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle s) { m_barStyle = s; }
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool t) { m_translucent = t; }
    Color barTintColor() const;
    void setBarTintColor(std::optional<Color> c) { m_barTint = c; }
    Color itemTintColor() const;

    // Where each item sits, in the toolbar's bounds (spaces included).
    std::vector<Rect> itemRects() const;
    void layoutSubviews() override;
    void describe(fnd::Dictionary& out) const override;

private:
    std::vector<BarButtonItemPtr> m_items;
    std::vector<ViewPtr> m_itemViews;
    BarStyle m_barStyle = BarStyle::Default;
    bool m_translucent = true;
    std::optional<Color> m_barTint;
};

// A tab's title, image and badge.
struct TabBarItem {
    std::string title;
    Image image;
    Image selectedImage;
    std::string badgeValue;
    std::int64_t tag = 0;
    bool enabled = true;
    // A named item gets a view of that name over its place in the bar, which a touch selects like the bar does.
    std::string name;
};

// The bar of tabs at the bottom of a tab bar controller, 49 points high. A touch on a tab selects it.
class TabBar : public View {
public:
    static constexpr double kHeight = 49;

    explicit TabBar(Rect frame = {});
    char const* className() const override { return "TabBar"; }

    std::vector<TabBarItem> const& items() const { return m_items; }
    void setItems(std::vector<TabBarItem> items);
    std::int64_t selectedIndex() const { return m_selected; }
    void setSelectedIndex(std::int64_t i) { m_selected = i; setNeedsDisplay(); }
    Color barTintColor() const;
    void setBarTintColor(std::optional<Color> c) { m_barTint = c; }
    Color selectedItemTintColor() const;
    Rect rectForItem(std::size_t index) const;
    void setOnSelect(std::function<void(std::int64_t)> f) { m_onSelect = std::move(f); }

    void touchesEnded(Touch const& touch) override;
    void layoutSubviews() override;
    void describe(fnd::Dictionary& out) const override;
    // Selects the item as a touch does (enabled items only).
    void selectItem(std::size_t index);

private:
    std::vector<TabBarItem> m_items;
    std::vector<ViewPtr> m_itemViews;
    std::int64_t m_selected = -1;
    std::optional<Color> m_barTint;
    std::function<void(std::int64_t)> m_onSelect;
};

}
