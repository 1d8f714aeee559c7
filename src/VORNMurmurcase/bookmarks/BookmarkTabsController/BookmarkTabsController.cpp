/*
 * Shows one child screen at a time under a row of tab buttons and passes the end of a bookmark
 * edit on to the delegate. setViewControllers replaces the child list, reloadTabButtons builds a
 * button per child, and setSelectedIndex swaps the child's view in the content area; they share
 * m_children and m_selectedIndex. A selection made before the view loads is just stored, and
 * viewDidLoad carries it out through reloadTabButtons. Done and Back arrive as notifications; both
 * handlers stop observing before they call the delegate, so a delegate that keeps the editor open
 * has to call startObserving.
 */
#include "VORNMurmurcase/bookmarks/BookmarkTabsController/BookmarkTabsController.h"

#include <algorithm>
#include <cmath>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/bookmarks/BookmarkAdding.h"
#include "VORNMurmurcase/mainscreen/PushedScreenBar.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/Locale.h"
#include "foundation/NotificationCenter.h"
#include "ui/Application.h"

namespace {

// The button of child i is tagged 1000 + i, so tab 2 is 1002; tabButtonPressed subtracts the base
// to get the index back.
constexpr std::int64_t kTagBase = 1000;

// Dividing by a double keeps the fraction whatever type the components have: 51 gives 0.2, not 0.
ui::Color textColor()
{
    return ui::Color::rgba(redText / 255.0, greenText / 255.0, blueText / 255.0, 1);
}

}

BookmarkTabsController::BookmarkTabsController() = default;

BookmarkTabsController::~BookmarkTabsController()
{
    // The registered handlers capture `this`, so they must be gone before the object is.
    stopObserving();
}

void BookmarkTabsController::stopObserving()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.removeObserver(this, "bookmarkAddControllerDone");
    center.removeObserver(this, "bookmarkAddControllerCancel");
}

void BookmarkTabsController::startObserving()
{
    // Removing first makes repeated calls harmless: one handler per notification stays registered,
    // so a single Done is not handled twice.
    stopObserving();
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.addObserver(this, "bookmarkAddControllerDone", [this](fnd::Notification const&) { bookmarkAddControllerDone(); });
    center.addObserver(this, "bookmarkAddControllerCancel",
                       [this](fnd::Notification const&) { bookmarkAddControllerCancel(); });
}

void BookmarkTabsController::loadView()
{
    auto root = ui::make<ui::View>(ui::Screen::main().bounds());
    root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight | ui::FlexibleRightMargin
                              | ui::FlexibleBottomMargin);
    setView(root);
}

void BookmarkTabsController::viewDidLoad()
{
    bool dark = skin_number != 0;
    view()->setBackgroundColor(dark ? ui::Color::blackColor() : ui::Color::whiteColor());
    setExtendsLayoutUnderBars(false);
    dressPushedScreenBar(*this, dark);
    startObserving();
    m_tabButtons = ui::make<ui::View>();
    m_tabButtons->setName("tabButtonsContainer");
    m_tabButtons->setAutoresizingMask(ui::FlexibleWidth);
    m_content = ui::make<ui::View>();
    m_content->setName("contentContainer");
    m_content->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    view()->addSubview(m_tabButtons);
    view()->addSubview(m_content);
    placeContainers();
    // Comes last because it needs both containers: the buttons go into one, and the selection it
    // restores puts a child's view into the other.
    reloadTabButtons();
}

// Stacks the two containers below the status bar: with a 20-point bar in a view 480 high, the
// buttons take 20 to 64 and the content the remaining 416. The max keeps the content height from
// going negative in a very low view.
void BookmarkTabsController::placeContainers()
{
    if (!m_tabButtons)
        return;
    double status = ui::Application::shared().statusBarHeight();
    auto bounds = view()->bounds();
    m_tabButtons->setFrame({ 0, status, bounds.width(), tabBarHeight });
    m_content->setFrame({ 0, status + tabBarHeight, bounds.width(), std::max(0.0, bounds.height() - status - tabBarHeight) });
}

void BookmarkTabsController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // The tab row takes the place of the navigation bar while the editor is up;
    // restoreNavigationBar deals with showing it again on Done and Back.
    if (auto* nav = navigationController(); nav && !nav->isNavigationBarHidden())
        nav->setNavigationBarHidden(true, false);
    placeContainers();
}

void BookmarkTabsController::viewWillLayoutSubviews()
{
    layoutTabButtons();
}

void BookmarkTabsController::layoutTabButtons()
{
    if (!m_tabButtons || m_children.empty())
        return;
    auto const& buttons = m_tabButtons->subviews();
    double width = view()->bounds().width();
    double each = std::floor(width / double(buttons.size()));
    double x = 0;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // The last button takes what rounding down left over, so the row has no gap at its end:
        // 320 points for three tabs give 106, 106 and 108.
        double w = i + 1 == buttons.size() ? width - x : each;
        buttons[i]->setFrame({ x, 0, w, tabBarHeight });
        x += w;
    }
}

void BookmarkTabsController::showSelected(ui::Button& button, bool selected)
{
    bool dark = skin_number != 0;
    button.setBackgroundColor(dark ? ui::Color::blackColor() : ui::Color::whiteColor());
    button.setTitleColor(selected ? textColor() : dark ? ui::Color::lightGrayColor() : ui::Color::white(0.4, 1));
    button.setSelected(selected);
}

void BookmarkTabsController::reloadTabButtons()
{
    if (!m_tabButtons)
        return;
    // Loops over a copy, since removing a button changes the container's own list of subviews.
    for (auto const& b : std::vector<ui::ViewPtr>(m_tabButtons->subviews()))
        b->removeFromSuperview();
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        // A tab's navigation controller shows its root's item.
        ui::ViewController* owner = m_children[i].get();
        // A title set on the navigation controller itself wins; the root's item is used when that
        // title is empty.
        if (auto* nav = dynamic_cast<ui::NavigationController*>(owner);
            nav && nav->tabBarItem().title.empty() && !nav->viewControllers().empty())
            owner = nav->viewControllers().front().get();
        auto& item = owner->tabBarItem();
        auto button = ui::make<ui::Button>();
        button->setTag(kTagBase + std::int64_t(i));
        button->setName("tab" + std::to_string(i));
        button->titleLabel().setFont(ui::Font::system(18));
        button->setTitle(item.title);
        button->setImage(item.image);
        button->addTarget(this, [this](ui::Control& c) { tabButtonPressed(static_cast<ui::Button&>(c)); },
                          ui::TouchDown);
        showSelected(*button, false);
        m_tabButtons->addSubview(button);
    }
    layoutTabButtons();
    // Forgetting the index first makes setSelectedIndex treat the old tab as a new choice.
    // Otherwise it would return at its equality check, leaving the new button unmarked and the
    // child's view out of the content area.
    auto index = m_selectedIndex;
    m_selectedIndex = kNotFound;
    setSelectedIndex(index, false);
}

// kNotFound is the largest size_t value, so the range check covers "nothing selected" as well as
// an index past the end.
ui::ViewController* BookmarkTabsController::selectedViewController() const
{
    return m_selectedIndex < m_children.size() ? m_children[m_selectedIndex].get() : nullptr;
}

// Replaces the children and keeps the selected one selected if it is in the new list too, wherever
// it now stands: with B selected in A, B, the new list B, C gives index 0. If it is gone, the
// first child is selected.
void BookmarkTabsController::setViewControllers(std::vector<ui::ViewControllerPtr> controllers)
{
    auto* kept = selectedViewController();
    for (auto const& old : m_children) {
        // Each old child is told it is leaving before its view and its parent link go; the new
        // ones are told after they were added.
        old->willMoveToParentViewController(nullptr);
        if (old->isViewLoaded())
            old->view()->removeFromSuperview();
        old->removeFromParentViewController();
    }
    auto found = std::find_if(controllers.begin(), controllers.end(), [&](auto const& c) { return c.get() == kept; });
    m_selectedIndex = found == controllers.end() ? 0 : std::size_t(found - controllers.begin());
    m_children = std::move(controllers);
    for (auto const& child : m_children) {
        addChildViewController(child);
        child->didMoveToParentViewController(this);
    }
    // Before the view loads there are no containers, so the index found above waits for
    // viewDidLoad.
    if (isViewLoaded())
        reloadTabButtons();
}

// A controller that is not among the children leaves the selection as it is.
void BookmarkTabsController::setSelectedViewController(ui::ViewController* child, bool animated)
{
    for (std::size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i].get() == child) {
            setSelectedIndex(i, animated);
            return;
        }
}

void BookmarkTabsController::setSelectedIndex(std::size_t index, bool animated)
{
    // The delegate is asked before anything changes, even for the tab already shown and before the
    // view has loaded. An index past the list is not offered to it.
    if (m_delegate && index < m_children.size()
        && !m_delegate->bookmarkTabsController_shouldSelectViewController(*this, *m_children[index], index))
        return;
    if (!isViewLoaded() || !m_tabButtons) {
        m_selectedIndex = index;
        return;
    }
    if (index == m_selectedIndex)
        return;
    auto oldIndex = m_selectedIndex;
    // Without an earlier selection the old index is kNotFound, which becomes tag 1000 - 1 = 999;
    // no tab button has it, so nothing is unmarked.
    if (auto* b = m_tabButtons->viewWithTagAs<ui::Button>(kTagBase + std::int64_t(oldIndex)))
        showSelected(*b, false);
    // Has to be read before m_selectedIndex changes, as it looks the child up by that index.
    ui::ViewController* old = selectedViewController();
    m_selectedIndex = index;
    if (auto* b = m_tabButtons->viewWithTagAs<ui::Button>(kTagBase + std::int64_t(index)))
        showSelected(*b, true);
    auto* next = selectedViewController();
    if (!next)
        return;
    // The index is checked again because this may run after the animation, when a shorter child
    // list may have been set.
    auto told = [this, index] {
        if (m_delegate && index < m_children.size())
            m_delegate->bookmarkTabsController_didSelectViewController(*this, *m_children[index], index);
    };
    auto bounds = m_content->bounds();
    // While the editor is shown the tabs hear their own appearance, as the note tab's keyboard handling needs.
    bool visible = isViewVisible();
    auto begin = [visible, old, next, animated] {
        if (!visible)
            return;
        if (old)
            old->beginAppearance(false, animated);
        next->beginAppearance(true, animated);
    };
    auto end = [visible, old, next] {
        if (!visible)
            return;
        if (old)
            old->endAppearance();
        next->endAppearance();
    };
    // Without an old child there is nothing to slide out, so the view is placed directly even when
    // animation was asked for.
    if (!old || !animated) {
        begin();
        if (old)
            old->view()->removeFromSuperview();
        next->view()->setFrame(bounds);
        m_content->addSubview(next->viewPtr());
        end();
        told();
        return;
    }
    begin();
    // The new tab slides in from the side of its button, the old one out the other way.
    double width = bounds.width();
    bool fromRight = oldIndex < index;
    // Going from tab 0 to tab 1 at a width of 320, the new view starts at x = 320 and the old one
    // ends at -320; going back, the signs are swapped.
    next->view()->setFrame({ fromRight ? width : -width, 0, width, bounds.height() });
    m_content->addSubview(next->viewPtr());
    // Keeps a tap from starting another switch while both views are moving; the completion turns
    // the buttons on again.
    m_tabButtons->setUserInteractionEnabled(false);
    auto oldView = old->viewPtr();
    auto newView = next->viewPtr();
    // The editor may be gone when the animation ends. `told` uses a plain `this`, so the
    // completion calls it only after locking this pointer.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::View::animate(
        0.3, 0, ui::AnimationLayoutSubviews | ui::AnimationCurveEaseOut,
        [oldView, newView, bounds, width, fromRight] {
            oldView->setFrame({ fromRight ? -width : width, 0, width, bounds.height() });
            newView->setFrame(bounds);
        },
        [weak, oldView, told, end](bool) {
            auto self = std::static_pointer_cast<BookmarkTabsController>(weak.lock());
            if (!self)
                return;
            oldView->removeFromSuperview();
            self->m_tabButtons->setUserInteractionEnabled(true);
            end();
            told();
        });
}

void BookmarkTabsController::tabButtonPressed(ui::Button& button)
{
    // While the second child presents a screen of its own, a tap on any tab just dismisses that
    // screen; the tab changes with a later tap.
    if (m_children.size() > 1 && m_children[1]->presentedViewController()) {
        m_children[1]->dismiss(true);
        return;
    }
    auto tag = button.tag() - kTagBase;
    if (tag >= 0)
        setSelectedIndex(std::size_t(tag), true);
}

// An editor opened from the bookmark list brings the bar back in any case. Otherwise it returns
// only when the player is stopped; in the other audio states it is left as it is.
void BookmarkTabsController::restoreNavigationBar()
{
    auto* nav = navigationController();
    if (!nav)
        return;
    if (isStartedFromBookmarkController) {
        if (nav->isNavigationBarHidden())
            nav->setNavigationBarHidden(false, false);
    } else if (VORNMP3MurmurcaseViewControlleriPhone::getAudioController().eAudioState() == kAudioStopped) {
        nav->setNavigationBarHidden(false, false);
    }
}

void BookmarkTabsController::bookmarkAddControllerDone()
{
    // Only a new bookmark is tested for a taken position. Its time comes from the top screen of
    // the first tab; if that is not a time source, Done has no effect.
    if (isForNewBookmark) {
        auto* first = m_children.empty() ? nullptr : dynamic_cast<ui::NavigationController*>(m_children[0].get());
        auto* time = first ? dynamic_cast<BookmarkTimeSource*>(first->topViewController()) : nullptr;
        if (!time)
            return;
        float t = bm::stepBackAtEnd(time->bookmarkTime(), time->durationTime());
        if (bm::isPositionTaken(time->bookmarkFilePath(), t)) {
            auto alert = std::make_shared<ui::AlertView>(fnd::localized("Bookmark could not be added!"),
                                                         fnd::localized("One of your bookmarks has the same position time."),
                                                         nullptr, fnd::localized("Ok"));
            alert->show();
            // Leaves before stopObserving, so the editor stays open and the next Done, after a
            // change of time, is still heard.
            return;
        }
    }
    // Unregistered before the delegate is called, so a second Done cannot reach it while the
    // editor is closing.
    stopObserving();
    restoreNavigationBar();
    if (m_delegate)
        m_delegate->doneButton();
}

void BookmarkTabsController::bookmarkAddControllerCancel()
{
    restoreNavigationBar();
    stopObserving();
    if (m_delegate)
        m_delegate->cancelButton();
}

// The item holds its own copy of `action`, so whatever the action refers to has to live as long as
// the item can be tapped.
std::shared_ptr<ui::BarButtonItem> bookmarkTabBackItem(std::string const& name, std::function<void()> action)
{
    auto back = std::make_shared<ui::BarButtonItem>(
        ui::Image::named(skin_number == 1 ? "back_image1.png" : "back_image.png")
            .withRenderingMode(ui::Image::RenderingMode::AlwaysOriginal),
        ui::BarButtonItem::Style::Plain, [action](ui::BarButtonItem&) { action(); });
    back->setName(name);
    return back;
}
