/*
 * Builds the buttons for bar items and lays them out in navigation bars, toolbars and tab bars. A
 * bar item is a model: makeView creates its view and the item keeps only a weak link to it, while
 * the bar holds the view itself. Setting a bar's items removes the old views, makes new ones and
 * lays them out; a later change to an item goes through changed(), which updates the live button
 * and then calls the item's change handler. Tints are looked up in a fixed order: the bar's own
 * value, then the shared Appearance, then a default. Tab bars differ: they work from plain item
 * values and report taps through a selection handler.
 */
#include "ui/Bars.h"

#include <algorithm>

#include "ui/Appearance.h"
#include "ui/Application.h"

namespace ui {

namespace {

// System items without a text here, such as the spaces, give an empty string, so title() is empty
// for them too.
std::string systemTitle(BarButtonItem::SystemItem item)
{
    using S = BarButtonItem::SystemItem;
    switch (item) {
    case S::Done: return "Done";
    case S::Cancel: return "Cancel";
    case S::Edit: return "Edit";
    case S::Save: return "Save";
    case S::Undo: return "Undo";
    case S::Redo: return "Redo";
    default: return {};
    }
}

// The button a bar shows for an item.
class BarButton : public Button {
public:
    // Starts with an empty frame; the bar's layout pass gives it its place.
    BarButton() : Button(Rect {}, Type::System) {}
    char const* className() const override { return "BarButton"; }
};

}

// BarButtonItem

BarButtonItem::BarButtonItem(std::string title, Style style, Action action)
    : m_title(std::move(title))
    , m_style(style)
    , m_action(std::move(action))
{
}

BarButtonItem::BarButtonItem(Image image, Style style, Action action)
    : m_image(std::move(image))
    , m_style(style)
    , m_action(std::move(action))
{
}

BarButtonItem::BarButtonItem(SystemItem item, Action action)
    : m_systemItem(item)
    , m_action(std::move(action))
{
    // The Done item takes the Done style, which makeView shows as a bold title.
    if (item == SystemItem::Done)
        m_style = Style::Done;
}

BarButtonItem::BarButtonItem(ViewPtr customView)
    : m_customView(std::move(customView))
{
}

// The width counts only in a Toolbar. A navigation bar skips spaces, since makeView returns no
// view for them.
std::shared_ptr<BarButtonItem> BarButtonItem::fixedSpace(double width)
{
    auto item = std::make_shared<BarButtonItem>(SystemItem::FixedSpace);
    item->setWidth(width);
    return item;
}

// An own title wins over the system one; an item with neither answers an empty string.
std::string BarButtonItem::title() const
{
    if (!m_title.empty() || !m_systemItem)
        return m_title;
    return systemTitle(*m_systemItem);
}

bool BarButtonItem::isSpace() const
{
    return m_systemItem && (*m_systemItem == SystemItem::FlexibleSpace || *m_systemItem == SystemItem::FixedSpace);
}

void BarButtonItem::setEnabled(bool e)
{
    m_enabled = e;
    changed();
}

void BarButtonItem::setName(std::string n)
{
    m_name = std::move(n);
    changed();
}

void BarButtonItem::setAccessibilityLabel(std::string l)
{
    m_accessibilityLabel = std::move(l);
    changed();
}

// Runs the action and answers whether it ran: false when the item is disabled or has no action.
bool BarButtonItem::press()
{
    if (!m_enabled || !m_action)
        return false;
    // The action may drop this item from its bar or replace m_action, so a strong reference and a
    // copy of the action last until the call returns.
    auto keep = weak_from_this().lock();
    auto action = m_action;
    action(*this);
    return true;
}

// The item's own tint comes first, then the Appearance title colour. No value means that
// applyColours leaves the button's title colours alone.
std::optional<Color> BarButtonItem::titleColor() const
{
    if (m_tint)
        return m_tint;
    return Appearance::shared().barButtonItems.titleColor;
}

void BarButtonItem::applyColours(Button& button) const
{
    // Without an own tint the button takes the bar's: images always, titles unless a title colour is set.
    if (m_tint)
        button.setTintColor(*m_tint);
    if (auto c = titleColor()) {
        button.setTitleColor(*c);
        button.setTitleColor(c->withAlpha(0.2), StateHighlighted);
    }
}

// The temporary strong reference is gone on return, so the pointer is good only while something
// else, such as the bar, holds the view. Null before makeView, for spaces, and once the view is
// destroyed.
View* BarButtonItem::view() const
{
    return m_view.lock().get();
}

// Brings the live button into line with the item, then tells the observer, which therefore finds
// the button already updated. Font and width are not touched here: the font is set in makeView and
// the width is read at layout.
void BarButtonItem::changed()
{
    if (auto v = m_view.lock()) {
        // A custom view may itself be a Button; it belongs to the caller, so its title, image and
        // state are not overwritten.
        if (auto* b = dynamic_cast<Button*>(v.get()); b && v != m_customView) {
            b->setTitle(title());
            b->setImage(m_image);
            b->setEnabled(m_enabled);
            b->setName(m_name);
            b->setAccessibilityLabel(m_accessibilityLabel);
            applyColours(*b);
        }
    }
    if (m_onChange)
        m_onChange();
}

// Spaces give null and a custom view is handed out as the same object each time. Otherwise every
// call makes a new button and m_view moves to it, so changed() no longer reaches a button made
// earlier.
ViewPtr BarButtonItem::makeView()
{
    if (isSpace())
        return nullptr;
    if (m_customView) {
        m_view = m_customView;
        return m_customView;
    }
    auto b = std::make_shared<BarButton>();
    b->setTitle(title());
    b->setImage(m_image);
    b->setEnabled(m_enabled);
    b->setName(m_name);
    b->setAccessibilityLabel(m_accessibilityLabel);
    b->titleLabel().setFont(m_style == Style::Done ? Font::boldSystem(17) : Font::system(17));
    applyColours(*b);
    // The button can outlive the item; with a weak reference a late tap then does nothing.
    std::weak_ptr<BarButtonItem> weak = weak_from_this();
    b->addTarget(this, [weak](Control&) {
        if (auto self = weak.lock())
            self->press();
    }, TouchUpInside);
    m_view = b;
    return b;
}

// NavigationItem

void NavigationItem::setLeftBarButtonItem(BarButtonItemPtr item, bool)
{
    // A null item leaves the side empty. The unnamed flag is ignored, here and in the other
    // setters.
    m_left.clear();
    if (item)
        m_left.push_back(std::move(item));
    changed();
}

void NavigationItem::setLeftBarButtonItems(std::vector<BarButtonItemPtr> items, bool)
{
    m_left = std::move(items);
    changed();
}

void NavigationItem::setRightBarButtonItem(BarButtonItemPtr item, bool)
{
    m_right.clear();
    if (item)
        m_right.push_back(std::move(item));
    changed();
}

void NavigationItem::setRightBarButtonItems(std::vector<BarButtonItemPtr> items, bool)
{
    m_right = std::move(items);
    changed();
}

void NavigationItem::setHidesBackButton(bool h, bool)
{
    m_hidesBack = h;
    changed();
}

// NavigationBar

NavigationBar::NavigationBar(Rect frame)
    : View(frame.isEmpty() ? Rect { frame.x(), frame.y(), Screen::main().bounds().width(), kHeight } : frame)
    , m_titleLabel(std::make_shared<Label>())
{
    // An empty frame was replaced above by one of the screen's width and kHeight, at the same
    // origin.
    m_titleLabel->setName("navigationTitle");
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    addSubview(m_titleLabel);
}

NavigationBar::~NavigationBar() = default;

// Own tint, then the Appearance tint, then a colour chosen by style. For the style the order is
// reversed: a style set in Appearance wins over the bar's own m_barStyle.
Color NavigationBar::barTintColor() const
{
    if (m_barTint)
        return *m_barTint;
    if (auto c = Appearance::shared().navigationBar.barTintColor)
        return *c;
    BarStyle style = Appearance::shared().navigationBar.barStyle.value_or(m_barStyle);
    return style == BarStyle::Black ? Color::white(0.1) : Color::rgb255(247, 247, 247);
}

Color NavigationBar::itemTintColor() const
{
    if (hasOwnTintColor())
        return tintColor();
    if (auto c = Appearance::shared().navigationBar.tintColor)
        return *c;
    return tintColor();
}

Color NavigationBar::titleColor() const
{
    if (auto c = Appearance::shared().navigationBar.titleColor)
        return *c;
    BarStyle style = Appearance::shared().navigationBar.barStyle.value_or(m_barStyle);
    return style == BarStyle::Black ? Color::whiteColor() : Color::blackColor();
}

Font NavigationBar::titleFont() const
{
    return Appearance::shared().navigationBar.titleFont.value_or(Font::system(17, Font::Weight::Semibold));
}

// Stores plain pointers, so the items must stay alive for as long as the bar shows them.
void NavigationBar::setItems(std::vector<NavigationItem*> items)
{
    m_items = std::move(items);
    rebuild();
}

// Tries the previous item's back button title, then that item's own title, then "Back". Empty when
// there is no previous item.
std::string NavigationBar::backButtonTitle() const
{
    auto* back = backItem();
    if (!back)
        return {};
    if (auto b = back->backBarButtonItem(); b && !b->title().empty())
        return b->title();
    if (!back->title().empty())
        return back->title();
    return "Back";
}

// Discards the shown views and builds them again from the top item. The old views must leave the
// superview before the lists are cleared, as the lists are how the bar finds them.
void NavigationBar::rebuild()
{
    for (auto& v : m_itemViews)
        if (v)
            v->removeFromSuperview();
    m_itemViews.clear();
    if (m_backButton) {
        m_backButton->removeFromSuperview();
        m_backButton.reset();
    }
    // layoutSubviews walks these two lists and asks each item for its view, so they must match
    // what was added here.
    m_shownLeft.clear();
    m_shownRight.clear();
    auto* top = topItem();
    if (!top) {
        m_titleLabel->setText({});
        setNeedsLayout();
        return;
    }
    // The text is set even when a title view hides the label, because describe reports it.
    m_titleLabel->setText(top->title());
    m_titleLabel->setFont(titleFont());
    m_titleLabel->setTextColor(titleColor());
    m_titleLabel->setHidden(top->titleView() != nullptr);
    if (auto* tv = top->titleView()) {
        // addSubview needs shared ownership, so a title view that no shared pointer owns is not
        // added.
        ViewPtr keep = tv->weak_from_this().lock();
        if (keep) {
            addSubview(keep);
            m_itemViews.push_back(keep);
        }
    }
    // Any left item, even a space, takes the place of the back button.
    if (backItem() && !top->hidesBackButton() && top->leftBarButtonItems().empty()) {
        m_backButton = std::make_shared<Button>(Rect {}, Button::Type::System);
        m_backButton->setName("backButton");
        m_backButton->setTitle("\u2039 " + backButtonTitle());
        m_backButton->titleLabel().setFont(Font::system(17));
        m_backButton->setTintColor(itemTintColor());
        std::weak_ptr<View> weak = weak_from_this();
        m_backButton->addTarget(this, [weak](Control&) {
            auto self = std::static_pointer_cast<NavigationBar>(weak.lock());
            if (self && self->m_backAction) {
                // The action may rebuild the bar, which destroys this button, or install another
                // action; the strong self and the copy keep both usable during the call.
                auto action = self->m_backAction;
                action();
            }
        }, TouchUpInside);
        addSubview(m_backButton);
    }
    for (auto& item : top->leftBarButtonItems()) {
        m_shownLeft.push_back(item);
        if (auto v = item->makeView()) {
            // The bar's tint is only a fallback: a tint on the item or on its view stays.
            if (!item->tintColor() && !v->hasOwnTintColor())
                v->setTintColor(itemTintColor());
            addSubview(v);
            m_itemViews.push_back(v);
        }
    }
    for (auto& item : top->rightBarButtonItems()) {
        m_shownRight.push_back(item);
        if (auto v = item->makeView()) {
            if (!item->tintColor() && !v->hasOwnTintColor())
                v->setTintColor(itemTintColor());
            addSubview(v);
            m_itemViews.push_back(v);
        }
    }
    setNeedsLayout();
    layoutIfNeeded();
}

// Places left items from the left edge and right items from the right edge inwards, then gives the
// title what remains. Example: in a 320 wide bar, a back button whose content fits in 60 gets 70,
// so left ends at 8 + 70 + 8 = 86; with no right items the title spans 86 to 234, centred on 160.
void NavigationBar::layoutSubviews()
{
    Rect b = bounds();
    // Buttons get their fitting width plus 10, at least 44; other views keep the width they have.
    auto widthOf = [](View& v) {
        if (auto* btn = dynamic_cast<Button*>(&v))
            return std::max(44.0, btn->sizeThatFits({}).width + 10);
        return v.frame().width();
    };
    double left = 8;
    if (m_backButton) {
        double w = widthOf(*m_backButton);
        m_backButton->setFrame({ left, 0, w, b.height() });
        left += w + 8;
    }
    for (auto& item : m_shownLeft) {
        if (auto* v = item->view()) {
            double w = item->width() > 0 ? item->width() : widthOf(*v);
            // Buttons fill the bar's height. Other views keep theirs, capped and centred: 30 high
            // in a 44 high bar gives y = 7.
            double h = dynamic_cast<Button*>(v) ? b.height() : std::min(b.height(), v->frame().height());
            v->setFrame({ left, b.midY() - h / 2, w, h });
            left += w + 8;
        }
    }
    // The first right item ends up nearest the edge, and later ones go to its left.
    double right = b.maxX() - 8;
    for (auto& item : m_shownRight) {
        if (auto* v = item->view()) {
            double w = item->width() > 0 ? item->width() : widthOf(*v);
            double h = dynamic_cast<Button*>(v) ? b.height() : std::min(b.height(), v->frame().height());
            v->setFrame({ right - w, b.midY() - h / 2, w, h });
            right -= w + 8;
        }
    }
    // The wider side is reserved on both sides to keep the title centred; the width stops at 0
    // when the two sides would overlap.
    double side = std::max(left, b.maxX() - right);
    Rect titleRect { side, 0, std::max(0.0, b.width() - 2 * side), b.height() };
    m_titleLabel->setFrame(titleRect);
    if (auto* top = topItem(); top && top->titleView()) {
        auto* tv = top->titleView();
        Size s = tv->bounds().size;
        s.width = std::min(s.width, titleRect.width());
        s.height = std::min(s.height, b.height());
        tv->setFrame({ b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height });
    }
}

void NavigationBar::describe(fnd::Dictionary& out) const
{
    View::describe(out);
    out["text"] = m_titleLabel->text();
}

// Toolbar

Toolbar::Toolbar(Rect frame)
    : View(frame.isEmpty() ? Rect { frame.x(), frame.y(), Screen::main().bounds().width(), kHeight } : frame)
{
}

Toolbar::~Toolbar() = default;

void Toolbar::setItems(std::vector<BarButtonItemPtr> items, bool)
{
    for (auto& v : m_itemViews)
        if (v)
            v->removeFromSuperview();
    m_itemViews.clear();
    m_items = std::move(items);
    for (auto& item : m_items) {
        auto v = item->makeView();
        if (v) {
            if (!item->tintColor() && !v->hasOwnTintColor())
                v->setTintColor(itemTintColor());
            addSubview(v);
        }
        // Null entries for spaces are kept on purpose: itemRects and layoutSubviews rely on
        // m_itemViews having the same indexes as m_items.
        m_itemViews.push_back(v);
    }
    setNeedsLayout();
    layoutIfNeeded();
}

Color Toolbar::barTintColor() const
{
    if (m_barTint)
        return *m_barTint;
    if (auto c = Appearance::shared().toolbar.barTintColor)
        return *c;
    BarStyle style = Appearance::shared().toolbar.barStyle.value_or(m_barStyle);
    return style == BarStyle::Black ? Color::white(0.1) : Color::rgb255(247, 247, 247);
}

Color Toolbar::itemTintColor() const
{
    if (hasOwnTintColor())
        return tintColor();
    if (auto c = Appearance::shared().toolbar.tintColor)
        return *c;
    return tintColor();
}

// Measures first, then places, because the share of a flexible space depends on the other widths.
// Example: 320 wide with items of 60, flexible, 60: used 120, margins 16, gaps 16, so the space
// gets 168 and the items start at 8, 76 and 252, ending at 312.
std::vector<Rect> Toolbar::itemRects() const
{
    Rect b = bounds();
    std::vector<double> widths;
    int flexible = 0;
    double used = 0;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        auto const& item = m_items[i];
        double w = 0;
        if (item->systemItem() == BarButtonItem::SystemItem::FlexibleSpace) {
            ++flexible;
            // Marks a flexible space for the second pass; being negative, it stays out of the used
            // width.
            w = -1;
        } else if (item->isSpace()) {
            w = item->width();
        } else if (item->width() > 0) {
            w = item->width();
        } else if (auto& v = m_itemViews[i]) {
            auto* btn = dynamic_cast<Button*>(v.get());
            // Only buttons made by the item are measured, with a minimum of 30; a custom view
            // keeps its width even if it is a Button.
            w = btn && v != std::shared_ptr<View>() && !item->customView() ? std::max(30.0, btn->sizeThatFits({}).width + 10)
                                                                          : v->frame().width();
        }
        widths.push_back(w);
        if (w > 0)
            used += w;
    }
    double margin = 8;
    double gaps = m_items.empty() ? 0 : 8.0 * double(m_items.size() - 1);
    // When the items do not fit, flexible spaces shrink to 0 and the rest keep their widths,
    // running past the right edge.
    double free = std::max(0.0, b.width() - 2 * margin - used - gaps);
    double share = flexible > 0 ? free / flexible : 0;
    std::vector<Rect> rects;
    double x = margin;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        double w = widths[i] < 0 ? share : widths[i];
        double h = b.height();
        if (auto& v = m_itemViews[i]; v && m_items[i]->customView())
            h = std::min(h, v->frame().height());
        rects.push_back({ x, b.midY() - h / 2, w, h });
        x += w + 8;
    }
    return rects;
}

void Toolbar::layoutSubviews()
{
    auto rects = itemRects();
    for (std::size_t i = 0; i < m_itemViews.size() && i < rects.size(); ++i)
        if (m_itemViews[i])
            m_itemViews[i]->setFrame(rects[i]);
}

void Toolbar::describe(fnd::Dictionary& out) const
{
    View::describe(out);
    fnd::Array titles;
    // Spaces are left out, and an item without a title is listed by its image name.
    for (auto const& item : m_items)
        if (!item->isSpace())
            titles.push_back(item->title().empty() ? fnd::Value(item->image().name()) : fnd::Value(item->title()));
    out["items"] = titles;
}

// TabBar

TabBar::TabBar(Rect frame)
    : View(frame.isEmpty() ? Rect { frame.x(), frame.y(), Screen::main().bounds().width(), kHeight } : frame)
{
}

namespace {

// The place of a named tab item: it takes the touch and hands it to its bar.
class TabBarButton : public View {
public:
    TabBarButton(TabBar& bar, std::size_t index) : m_bar(&bar), m_index(index) {}
    char const* className() const override { return "TabBarButton"; }
    void touchesEnded(Touch const&) override { m_bar->selectItem(m_index); }

private:
    TabBar* m_bar;   // the superview
    // Fixed at creation, which holds because setItems makes new buttons whenever the items change.
    std::size_t m_index;
};

}

void TabBar::setItems(std::vector<TabBarItem> items)
{
    m_items = std::move(items);
    // A selection still in range is kept; otherwise it falls back to the first item, or to -1 with
    // no items. With 3 selected and two new items it becomes 0. The selection handler is not
    // called.
    if (m_selected >= std::int64_t(m_items.size()))
        m_selected = m_items.empty() ? -1 : 0;
    for (auto& v : m_itemViews)
        v->removeFromSuperview();
    m_itemViews.clear();
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        // Unnamed items get no button; the bar's own touchesEnded finds them by position.
        // m_itemViews can thus be shorter than m_items, and the tag carries the item's index to
        // layoutSubviews.
        if (m_items[i].name.empty())
            continue;
        auto button = make<TabBarButton>(*this, i);
        button->setName(m_items[i].name);
        button->setBackgroundColor(Color::clearColor());
        button->setTag(std::int64_t(i));
        addSubview(button);
        m_itemViews.push_back(button);
    }
    setNeedsLayout();
    setNeedsDisplay();
}

void TabBar::layoutSubviews()
{
    View::layoutSubviews();
    for (auto& v : m_itemViews)
        v->setFrame(rectForItem(std::size_t(v->tag())));
}

// Reports the choice to the handler and leaves m_selected as it is. Disabled items and indexes out
// of range are ignored. The handler is copied first because it may replace m_onSelect while
// running.
void TabBar::selectItem(std::size_t index)
{
    if (index < m_items.size() && m_items[index].enabled && m_onSelect) {
        auto f = m_onSelect;
        f(std::int64_t(index));
    }
}

Color TabBar::barTintColor() const
{
    if (m_barTint)
        return *m_barTint;
    if (auto c = Appearance::shared().tabBar.barTintColor)
        return *c;
    return Color::rgb255(247, 247, 247);
}

Color TabBar::selectedItemTintColor() const
{
    if (hasOwnTintColor())
        return tintColor();
    if (auto c = Appearance::shared().tabBar.tintColor)
        return *c;
    return tintColor();
}

// Items share the width equally: with five in 320, item 2 covers 128 to 192. The range check also
// prevents a division by zero when there are no items.
Rect TabBar::rectForItem(std::size_t index) const
{
    if (index >= m_items.size())
        return {};
    double w = bounds().width() / double(m_items.size());
    return { w * double(index), 0, w, bounds().height() };
}

void TabBar::touchesEnded(Touch const& touch)
{
    Point p = touch.locationIn(this);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (rectForItem(i).contains(p)) {
            selectItem(i);
            return;
        }
    }
}

void TabBar::describe(fnd::Dictionary& out) const
{
    View::describe(out);
    fnd::Array titles;
    for (auto const& item : m_items)
        titles.push_back(item.title);
    out["items"] = titles;
    // This is -1 when setItems was given an empty list.
    out["selectedIndex"] = m_selected;
}

}
