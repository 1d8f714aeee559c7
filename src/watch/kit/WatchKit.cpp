/*
 * Builds a watch-style interface out of ordinary views, with one root controller and, above it, at
 * most one presentation of one or more pages. Interface makes controllers from registered
 * factories, places their groups in the content area, wakes them with a context and then activates
 * the one in front while the interface is visible. Presenting deactivates and hides the root, and
 * dismissing brings it back. Controllers ask for all this through their m_interface pointer, which
 * is set when they are attached and cleared when they are taken down; without it their requests do
 * nothing. The labels, buttons, switches and tables are thin layers over the ui controls.
 */
#include "watch/kit/WatchKit.h"

#include <algorithm>
#include <cmath>

#include "ui/GestureRecognizer.h"
#include "ui/Image.h"
#include "ui/Screen.h"
#include "ui/Window.h"
#include "watch/kit/MediaScreens.h"

namespace wk {

namespace {

ui::Color const kBlack = ui::Color::blackColor();
ui::Color const kWhite = ui::Color::whiteColor();
ui::Color const kItemGrey = ui::Color::white(0.2);
constexpr double kMenuItemSize = 64;

// The open menu: covers the screen; a tap beside the items closes it.
class MenuView : public ui::View {
public:
    explicit MenuView(ui::Rect frame, std::function<void()> onClose) : ui::View(frame), m_onClose(std::move(onClose))
    {
        setBackgroundColor(ui::Color::white(0, 0.85));
        setName("menu");
    }
    char const* className() const override { return "InterfaceMenu"; }
    void touchesEnded(ui::Touch const&) override
    {
        // Closing can release this view and m_onClose with it, so a copy is called.
        if (auto close = m_onClose)
            close();
    }

private:
    std::function<void()> m_onClose;
};

}

// Makes a white label on a clear background and adds it to the group. Text too wide for the frame
// shrinks to as little as 60% of its size.
std::shared_ptr<InterfaceLabel> addLabel(ui::View& group, char const* name, ui::Rect frame, ui::Font font,
                                         ui::TextAlignment alignment)
{
    auto l = ui::make<InterfaceLabel>(frame);
    l->setName(name);
    l->setTextColor(kWhite);
    l->setBackgroundColor(ui::Color::clearColor());
    l->setFont(std::move(font));
    l->setTextAlignment(alignment);
    l->setAdjustsFontSizeToFitWidth(true);
    l->setMinimumScaleFactor(0.6);
    group.addSubview(l);
    return l;
}

InterfaceButton::InterfaceButton()
{
    setTitleColor(kWhite);
    setTitleColor(ui::Color::white(0.45), ui::StateDisabled);
    titleLabel().setFont(ui::Font::system(16));
}

void InterfaceButton::setBackgroundImageNamed(std::string const& name)
{
    // An empty name clears the image instead of being looked up.
    setBackgroundImage(name.empty() ? ui::Image() : ui::Image::named(name));
}

void InterfaceButton::setEnabled(bool enabled)
{
    ui::Button::setEnabled(enabled);
    // Fades the whole button, background included, on top of the greyer title that the disabled
    // state selects.
    setAlpha(enabled ? 1.0 : 0.4);
}

void InterfaceImage::setImageNamed(std::string const& name)
{
    setImage(name.empty() ? ui::Image() : ui::Image::named(name));
}

InterfaceSwitch::InterfaceSwitch()
{
    setOnTintColor(ui::Color::rgba(0.3, 0.85, 0.4));
    addTarget(
        this,
        [this](ui::Control&) {
            // Reads m_action at each change, so an action set after construction is used. The copy
            // lets an action replace m_action while it runs.
            if (auto action = m_action)
                action(isOn());
        },
        ui::ValueChanged);
}

RowController::RowController() : m_group(ui::make<ui::View>())
{
    m_group->setBackgroundColor(ui::Color::clearColor());
}

InterfaceTable::InterfaceTable()
{
    setBackgroundColor(kBlack);
    setRowHeight(36);
    setSeparatorColor(ui::Color::white(0.25));
    // The table is its own data source and delegate: the base view asks the methods below, which
    // answer from m_rows.
    setDataSource(this);
    setDelegate(this);
}

void InterfaceTable::registerRowType(std::string const& rowType, RowFactory factory)
{
    m_factories[rowType] = std::move(factory);
}

// Builds all rows anew even if the count is unchanged, so pointers got earlier from
// rowControllerAtIndex() must not be used afterwards. An unregistered type yields plain
// RowController objects, which keeps the row count as asked.
void InterfaceTable::setNumberOfRows(std::size_t count, std::string const& rowType)
{
    m_rows.clear();
    auto factory = m_factories.find(rowType);
    for (std::size_t i = 0; i < count; ++i)
        m_rows.push_back(factory != m_factories.end() ? factory->second() : std::make_unique<RowController>());
    // Comes last, because reloading asks for the count and cells of the new rows.
    reloadData();
}

RowController* InterfaceTable::rowControllerAtIndex(std::size_t index)
{
    return index < m_rows.size() ? m_rows[index].get() : nullptr;
}

std::int64_t InterfaceTable::numberOfRows(ui::TableView&, std::int64_t)
{
    return std::int64_t(m_rows.size());
}

// Each call makes a fresh cell and puts the row's own group into it. The row's content and state
// live in the RowController, so the cell is a mere wrapper; a missing row gives an empty black
// cell.
std::shared_ptr<ui::TableViewCell> InterfaceTable::cellForRow(ui::TableView&, ui::IndexPath indexPath)
{
    auto cell = ui::make<ui::TableViewCell>();
    cell->setBackgroundColor(kBlack);
    cell->contentView().setBackgroundColor(kBlack);
    if (auto* row = rowControllerAtIndex(std::size_t(indexPath.row))) {
        ui::ViewPtr const& g = row->groupPtr();
        g->setFrame({ 0, 0, bounds().width(), rowHeight() });
        g->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        cell->contentView().addSubview(g);
    }
    return cell;
}

double InterfaceTable::heightForRow(ui::TableView&, ui::IndexPath)
{
    return rowHeight();
}

void InterfaceTable::didSelectRow(ui::TableView& table, ui::IndexPath indexPath)
{
    // The highlight is cleared before the handler runs, because the handler may rebuild the rows.
    // It is called through a copy, so it may also replace itself.
    table.deselectRow(indexPath, false);
    if (auto handler = m_didSelect)
        handler(std::size_t(indexPath.row));
}

InterfaceController::InterfaceController() : m_group(ui::make<ui::View>())
{
    m_group->setBackgroundColor(kBlack);
}

InterfaceController::~InterfaceController() = default;

// A title set before the controller is attached is just stored; refreshTitle() reads it when the
// controller is shown.
void InterfaceController::setTitle(std::string title)
{
    m_title = std::move(title);
    if (m_interface)
        m_interface->titleChanged(*this);
}

void InterfaceController::addMenuItem(std::string title, std::string actionName, std::function<void()> action)
{
    m_menu.push_back({ std::move(title), std::move(actionName), std::move(action) });
}

void InterfaceController::presentControllerWithNames(std::vector<std::string> const& names,
                                                     std::vector<fnd::Value> const& contexts)
{
    if (m_interface)
        m_interface->present(*this, names, contexts);
}

// Takes down the whole presentation, whichever of its pages asks. The interface drops its
// references on the way, so a caller that goes on using its members must hold itself alive.
void InterfaceController::dismissController()
{
    if (m_interface)
        m_interface->dismiss();
}

void InterfaceController::updateUserActivity(std::string const& type, fnd::Value const& userInfo,
                                             std::string const&)
{
    if (m_interface)
        m_interface->setUserActivity(*this, type, userInfo);
}

void InterfaceController::presentAudioRecorderControllerWithOutputURL(std::string const& path, int preset,
                                                                       fnd::Value const&, RecorderCompletion completion)
{
    if (!m_interface)
        return;
    // Presets other than 0 and 1 are treated as high quality.
    RecorderPreset p = preset == 0 ? RecorderPreset::NarrowBandSpeech
        : preset == 1             ? RecorderPreset::WideBandSpeech
                                  : RecorderPreset::HighQualityAudio;
    m_interface->presentController(std::make_shared<AudioRecorderController>(path, p, std::move(completion)));
}

void InterfaceController::dismissAudioRecorderController()
{
    // Checks what is in front first, so a late call cannot close some other presentation.
    if (m_interface && dynamic_cast<AudioRecorderController*>(m_interface->shownController()))
        m_interface->dismiss();
}

void InterfaceController::presentMediaPlayerControllerWithURL(std::string const& path, fnd::Value const& options,
                                                              PlayerCompletion completion)
{
    if (!m_interface)
        return;
    bool autoplay = options["autoplay"].boolValue();
    m_interface->presentController(std::make_shared<MediaPlayerController>(path, autoplay, std::move(completion)));
}

void InterfaceController::dismissMediaPlayerController()
{
    // As with the recorder, a player that is no longer in front is left alone.
    if (m_interface && dynamic_cast<MediaPlayerController*>(m_interface->shownController()))
        m_interface->dismiss();
}

Interface::Interface() = default;

Interface::~Interface()
{
    // Controllers outlive no screen: nothing reaches back into this one afterwards.
    for (auto& page : m_pages)
        page->m_interface = nullptr;
    if (m_root)
        m_root->m_interface = nullptr;
}

// Builds the title button and page dots in a top strip of kTitleHeight, with the content area
// filling the rest. Until this has run there is no m_content, so no controller can be placed.
void Interface::loadView()
{
    ui::Rect screen = ui::Screen::main().bounds();
    auto root = ui::make<ui::View>(screen);
    root->setBackgroundColor(kBlack);
    m_titleButton = ui::make<ui::Button>();
    m_titleButton->setName("titleButton");
    m_titleButton->setFrame({ 4, 0, screen.width() - 40, kTitleHeight });
    m_titleButton->setContentHorizontalAlignment(ui::HorizontalAlignment::Left);
    m_titleButton->setTitleColor(ui::Color::rgba(143 / 255.0, 207 / 255.0, 1.0));
    m_titleButton->titleLabel().setFont(ui::Font::system(14, ui::Font::Weight::Semibold));
    m_titleButton->addTarget(
        this,
        [this](ui::Control&) {
            // The title doubles as a close button, but just for a presentation whose shown page
            // has a title; on the root a tap does nothing.
            if (!m_pages.empty() && !shownController()->title().empty())
                dismiss();
        },
        ui::TouchUpInside);
    m_pageDots = ui::make<ui::Label>(ui::Rect { screen.width() - 36, 0, 32, kTitleHeight });
    m_pageDots->setName("pageDots");
    m_pageDots->setTextAlignment(ui::TextAlignment::Right);
    m_pageDots->setTextColor(kWhite);
    m_pageDots->setFont(ui::Font::system(10));
    m_content = ui::make<ui::View>(ui::Rect { 0, kTitleHeight, screen.width(), screen.height() - kTitleHeight });
    m_content->setName("content");
    m_content->setBackgroundColor(kBlack);
    m_content->setClipsToBounds(true);
    auto pan = std::make_shared<ui::PanGestureRecognizer>();
    pan->setCancelsTouchesInView(true);
    pan->addTarget(this, [this](ui::GestureRecognizer& g) {
        // Judged once, when the finger lifts, and just when there is another page to go to.
        if (g.state() != ui::GestureRecognizer::State::Ended || m_pages.size() < 2)
            return;
        ui::Point t = static_cast<ui::PanGestureRecognizer&>(g).translationIn(m_content.get());
        // A page turn needs at least 30 points sideways and no more movement up or down than
        // sideways: (40, 10) turns the page, while (25, 0) and (40, 50) do not.
        if (std::fabs(t.x) < 30 || std::fabs(t.x) < std::fabs(t.y))
            return;
        // A drag to the left goes forward, one to the right goes back, and neither wraps round at
        // the ends.
        if (t.x < 0 && m_page + 1 < m_pages.size())
            showPage(m_page + 1);
        else if (t.x > 0 && m_page > 0)
            showPage(m_page - 1);
    });
    m_content->addGestureRecognizer(pan);
    root->addSubview(m_content);
    root->addSubview(m_titleButton);
    root->addSubview(m_pageDots);
    setView(root);
}

void Interface::registerController(std::string const& identifier, Factory factory)
{
    m_factories[identifier] = std::move(factory);
}

// Returns null for an unknown identifier. The link to the interface is set after the factory
// returns, so a controller can use it from awakeWithContext() on but not in its constructor.
std::shared_ptr<InterfaceController> Interface::make(std::string const& identifier)
{
    auto it = m_factories.find(identifier);
    if (it == m_factories.end())
        return nullptr;
    auto controller = it->second();
    if (controller)
        controller->m_interface = this;
    return controller;
}

// Replaces the root and closes any menu and presentation. An unknown identifier returns null
// before anything on screen has changed.
InterfaceController* Interface::showRoot(std::string const& identifier, fnd::Value const& context)
{
    auto controller = make(identifier);
    if (!controller)
        return nullptr;
    loadViewIfNeeded();
    closeMenu();
    // With the interface visible this briefly activates the old root again; the deactivation below
    // balances it.
    if (!m_pages.empty())
        dismiss();
    if (m_root) {
        deactivate(*m_root);
        m_root->groupPtr()->removeFromSuperview();
        // Someone else may still hold the old root, and it must no longer steer this interface.
        m_root->m_interface = nullptr;
    }
    // Stored before it awakes, so that a title set in awakeWithContext() counts as the shown
    // controller's.
    m_root = controller;
    place(*controller);
    controller->awakeWithContext(context);
    // While it awoke, the controller may have put another root in its place, and then it must not
    // be activated.
    if (m_visible && m_root == controller)
        activate(*controller);
    refreshTitle();
    return controller.get();
}

// A presented page comes before the root; the result is null before the first showRoot().
InterfaceController* Interface::shownController() const
{
    if (!m_pages.empty())
        return m_pages[m_page].get();
    return m_root.get();
}

void Interface::place(InterfaceController& controller)
{
    ui::ViewPtr const& g = controller.groupPtr();
    g->setFrame(m_content->bounds());
    m_content->addSubview(g);
}

// m_active makes this do nothing for a controller that is already active, so willActivate() is
// matched by one later willDisappear() and didDeactivate(). It is set before the hook because the
// hook may dismiss or present.
void Interface::activate(InterfaceController& controller)
{
    if (controller.m_active)
        return;
    controller.m_active = true;
    controller.groupPtr()->setHidden(false);
    controller.willActivate();
}

void Interface::deactivate(InterfaceController& controller)
{
    if (!controller.m_active)
        return;
    // Cleared before the hooks, so a hook that leads back here does not run them twice.
    controller.m_active = false;
    controller.willDisappear();
    controller.didDeactivate();
}

void Interface::showPage(std::size_t index)
{
    if (index >= m_pages.size() || index == m_page)
        return;
    // Held by a local reference, because the hooks that run on leaving could drop the page.
    auto leaving = m_pages[m_page];
    deactivate(*leaving);
    leaving->groupPtr()->setHidden(true);
    m_page = index;
    auto shown = m_pages[m_page];
    // With the interface hidden the new page is just uncovered; setVisible(true) activates it
    // later.
    if (m_visible)
        activate(*shown);
    else
        shown->groupPtr()->setHidden(false);
    refreshTitle();
}

void Interface::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    if (auto* shown = shownController()) {
        // Activation can dismiss the controller, as a player does when its file cannot be opened,
        // so it is kept alive for the call.
        auto keep = shown->shared_from_this();
        if (visible)
            activate(*keep);
        else
            deactivate(*keep);
    }
}

void Interface::present(InterfaceController&, std::vector<std::string> const& names,
                        std::vector<fnd::Value> const& contexts)
{
    // One presentation at a time: a request made while another is up is ignored, not queued.
    if (!m_pages.empty() || names.empty())
        return;
    std::vector<std::shared_ptr<InterfaceController>> pages;
    for (auto const& name : names)
        if (auto page = make(name))
            pages.push_back(page);
    showPages(std::move(pages), contexts);
}

void Interface::presentController(std::shared_ptr<InterfaceController> controller)
{
    if (!m_pages.empty() || !controller)
        return;
    // This controller did not come from make(), so its link to the interface is set here.
    controller->m_interface = this;
    showPages({ controller }, {});
}

// Common end of both ways to present. The root is deactivated and hidden but stays in the content
// area, ready for dismiss() to show it again.
void Interface::showPages(std::vector<std::shared_ptr<InterfaceController>> pages,
                          std::vector<fnd::Value> const& contexts)
{
    if (pages.empty())
        return;
    closeMenu();
    if (m_root) {
        deactivate(*m_root);
        m_root->groupPtr()->setHidden(true);
    }
    // A copy, so the loop below can finish over `pages` even if one of them dismisses the
    // presentation and empties m_pages.
    m_pages = pages;
    m_page = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        place(*pages[i]);
        pages[i]->groupPtr()->setHidden(i != 0);
        // Pages beyond the end of `contexts` awake with an empty value.
        pages[i]->awakeWithContext(i < contexts.size() ? contexts[i] : fnd::Value());
    }
    // A page that dismissed the presentation while it awoke left nothing to show.
    if (m_pages == pages && m_visible)
        activate(*m_pages[m_page]);
    refreshTitle();
}

void Interface::dismiss()
{
    if (m_pages.empty())
        return;
    // The list is emptied before any hook runs. A hook that calls dismiss() again then returns at
    // once, and shownController() already answers with the root.
    auto pages = std::move(m_pages);
    m_pages.clear();
    auto current = pages[std::min(m_page, pages.size() - 1)];
    m_page = 0;
    deactivate(*current);
    for (auto& page : pages) {
        page->groupPtr()->removeFromSuperview();
        // Pages may be held elsewhere after this; without the link their later requests do
        // nothing.
        page->m_interface = nullptr;
    }
    if (m_root) {
        m_root->groupPtr()->setHidden(false);
        // A root uncovered while the interface is hidden waits for setVisible(true) to be
        // activated.
        if (m_visible)
            activate(*m_root);
    }
    refreshTitle();
}

void Interface::setUserActivity(InterfaceController&, std::string const& type, fnd::Value const& userInfo)
{
    m_activityType = type;
    m_activityUserInfo = userInfo;
}

void Interface::openHandoff(std::string const& identifier)
{
    // Copied first, because the new root may store an activity of its own while it awakes and so
    // overwrite the one being handed over.
    fnd::Value userInfo = m_activityUserInfo;
    auto* controller = showRoot(identifier);
    if (controller)
        controller->handleUserActivity(userInfo);
}

void Interface::titleChanged(InterfaceController& controller)
{
    // A root behind a presentation, or a page that is not in front, may change its title without
    // touching the bar.
    if (&controller == shownController())
        refreshTitle();
}

void Interface::refreshTitle()
{
    // The title can be refreshed before the view is loaded; there is nothing to update then.
    if (!m_titleButton)
        return;
    auto* shown = shownController();
    m_titleButton->setTitle(shown ? shown->title() : std::string());
    std::string dots;
    // One dot per page with the current one filled, so the second of three shows as an empty, a
    // full and an empty circle. A single page gets none.
    if (m_pages.size() > 1)
        for (std::size_t i = 0; i < m_pages.size(); ++i)
            dots += i == m_page ? "\u25CF" : "\u25CB";
    m_pageDots->setText(dots);
}

// Lays the shown controller's items out in two columns, centred over the window. Returns false if
// a menu is already open, there is no controller or item to show, or the view is not in a window.
bool Interface::openMenu()
{
    auto* shown = shownController();
    if (m_menuView || !shown || shown->menuItems().empty() || !view()->window())
        return false;
    ui::Window* window = view()->window();
    auto menu = std::make_shared<MenuView>(window->bounds(), [this] { closeMenu(); });
    auto const& items = shown->menuItems();
    std::size_t columns = 2;
    // Rounds up, so three items take two rows.
    std::size_t rows = (items.size() + columns - 1) / columns;
    double gap = 8;
    // Two columns make 2 * 64 + 8 = 136 points; in a window 156 wide the first column starts at x
    // = 10.
    double width = columns * kMenuItemSize + (columns - 1) * gap;
    double height = rows * kMenuItemSize + (rows - 1) * gap;
    double x0 = (window->bounds().width() - width) / 2;
    double y0 = (window->bounds().height() - height) / 2;
    // Buttons keep a weak owner and an index, and look the action up at the tap. The controller
    // may be gone by then, or its menu shorter, and in either case nothing runs.
    std::weak_ptr<InterfaceController> owner = shown->weak_from_this();
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto button = ui::make<ui::Button>();
        button->setName(items[i].actionName);
        button->setTitle(items[i].title);
        button->setTitleColor(kWhite);
        button->titleLabel().setFont(ui::Font::system(11));
        button->titleLabel().setNumberOfLines(2);
        button->titleLabel().setTextAlignment(ui::TextAlignment::Center);
        button->setBackgroundColor(kItemGrey);
        // Half the item size as radius turns the square button into a circle.
        button->layer().setCornerRadius(kMenuItemSize / 2);
        // Items fill row by row: index 2 lands in column 0 of row 1, 72 points below index 0.
        button->setFrame({ x0 + double(i % columns) * (kMenuItemSize + gap),
                           y0 + double(i / columns) * (kMenuItemSize + gap), kMenuItemSize, kMenuItemSize });
        std::size_t index = i;
        button->addTarget(
            this,
            [this, owner, index](ui::Control&) {
                closeMenu();
                auto controller = owner.lock();
                if (!controller || index >= controller->menuItems().size())
                    return;
                if (auto action = controller->menuItems()[index].action)
                    action();
            },
            ui::TouchUpInside);
        menu->addSubview(button);
    }
    m_menuView = menu;
    window->addOverlay(menu);
    return true;
}

// Also called before a new root or presentation appears, since the open menu belongs to the
// controller being covered.
void Interface::closeMenu()
{
    if (!m_menuView)
        return;
    // The local reference keeps the menu alive until the window has removed it, while the cleared
    // member already marks the menu as closed.
    auto menu = std::move(m_menuView);
    m_menuView = nullptr;
    if (auto* window = view()->window())
        window->removeOverlay(menu.get());
}

}
