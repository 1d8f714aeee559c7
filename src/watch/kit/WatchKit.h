#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Status.h"
#include "foundation/Value.h"
#include "ui/Control.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

// The watch's interface layer over the view tree: interface controllers with the watch's life cycle, the objects
// their outlets are (labels, buttons, images, switches, tables of row controllers), a menu opened by a deep
// press, and the page-based modal presentation. Everything here runs on the main thread.
namespace wk {

class Interface;

// The recorder's answer: whether the recording was saved to the asked path, and what went wrong.
using RecorderCompletion = std::function<void(bool didSave, fnd::Status const& error)>;
// The player's answer: whether it played to the end, the time it ended at (seconds), and what went wrong.
using PlayerCompletion = std::function<void(bool didPlayToEnd, double endTime, fnd::Status const& error)>;

// A label of the watch's screen: text and colour.
using InterfaceLabel = ui::Label;

// A label of the watch's white text on the clear background, shrinking its text to fit, added to `group`.
std::shared_ptr<InterfaceLabel> addLabel(ui::View& group, char const* name, ui::Rect frame, ui::Font font,
                                         ui::TextAlignment alignment = ui::TextAlignment::Left);

// A button: enabled, a title, a background image by name.
class InterfaceButton : public ui::Button {
public:
    InterfaceButton();
    char const* className() const override { return "InterfaceButton"; }
    void setBackgroundImageNamed(std::string const& name);   // "" for none
    void setEnabled(bool enabled) override;                  // a disabled button shows dimmed
};

// An image by name, or none.
class InterfaceImage : public ui::ImageView {
public:
    using ui::ImageView::ImageView;
    char const* className() const override { return "InterfaceImage"; }
    void setImageNamed(std::string const& name);   // "" for none
};

// A switch; a change by the person sends the new value to `action`.
class InterfaceSwitch : public ui::Switch {
public:
    InterfaceSwitch();
    char const* className() const override { return "InterfaceSwitch"; }
    void setAction(std::function<void(bool)> action) { m_action = std::move(action); }

private:
    std::function<void(bool)> m_action;
};

// The controller of one table row: its outlets live in `group()`, which the row shows.
class RowController {
public:
    RowController();
    virtual ~RowController() = default;
    ui::View& group() { return *m_group; }
    ui::ViewPtr const& groupPtr() const { return m_group; }

private:
    ui::ViewPtr m_group;
};

// A table of rows, each with the row controller of its row type; a tap on a row goes to `didSelectRow`.
class InterfaceTable : public ui::TableView, private ui::TableViewDataSource, private ui::TableViewDelegate {
public:
    using RowFactory = std::function<std::unique_ptr<RowController>()>;

    InterfaceTable();
    char const* className() const override { return "InterfaceTable"; }
    void registerRowType(std::string const& rowType, RowFactory factory);
    // Rows of one type; a type that was not registered gives plain rows.
    void setNumberOfRows(std::size_t count, std::string const& rowType);
    std::size_t numberOfRows() const { return m_rows.size(); }
    RowController* rowControllerAtIndex(std::size_t index);
    void setDidSelectRow(std::function<void(std::size_t)> handler) { m_didSelect = std::move(handler); }

private:
    std::int64_t numberOfRows(ui::TableView&, std::int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    double heightForRow(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView&, ui::IndexPath indexPath) override;

    std::map<std::string, RowFactory> m_factories;
    std::vector<std::unique_ptr<RowController>> m_rows;
    std::function<void(std::size_t)> m_didSelect;
};

// One screen of the watch app. The layer calls awakeWithContext once, then willActivate each time the screen is
// shown and didDeactivate (after willDisappear when it goes away) each time it is hidden. Its outlets are views of
// `group()`, carrying the outlets' names.
class InterfaceController : public std::enable_shared_from_this<InterfaceController> {
public:
    InterfaceController();
    virtual ~InterfaceController();
    InterfaceController(InterfaceController const&) = delete;
    InterfaceController& operator=(InterfaceController const&) = delete;

    virtual void awakeWithContext(fnd::Value const& context) { (void)context; }
    virtual void willActivate() {}
    virtual void willDisappear() {}
    virtual void didDeactivate() {}
    // The glance's Handoff activity arrived (its user info).
    virtual void handleUserActivity(fnd::Value const& userInfo) { (void)userInfo; }

    ui::View& group() { return *m_group; }
    ui::ViewPtr const& groupPtr() const { return m_group; }
    std::string const& title() const { return m_title; }
    void setTitle(std::string title);
    bool isActive() const { return m_active; }

    struct MenuItem {
        std::string title;
        std::string actionName;   // the item's view carries it as its name
        std::function<void()> action;
    };
    void addMenuItem(std::string title, std::string actionName, std::function<void()> action);
    std::vector<MenuItem> const& menuItems() const { return m_menu; }

    // Shows the controllers of those identifiers as pages of one modal presentation; `contexts` (may be shorter)
    // go to their awakeWithContext.
    void presentControllerWithNames(std::vector<std::string> const& names, std::vector<fnd::Value> const& contexts = {});
    // Closes the modal presentation this controller is a page of (or that it presented).
    void dismissController();
    // The system's recorder (preset 0 to 2, see MediaScreens.h) and media player ("autoplay" in `options`), each a
    // modal screen over this one. The completions run on the main thread.
    void presentAudioRecorderControllerWithOutputURL(std::string const& path, int preset, fnd::Value const& options,
                                                     RecorderCompletion completion);
    void dismissAudioRecorderController();
    void presentMediaPlayerControllerWithURL(std::string const& path, fnd::Value const& options,
                                             PlayerCompletion completion);
    void dismissMediaPlayerController();
    // The Handoff activity this screen offers; a tap on the glance hands it to the main screen.
    void updateUserActivity(std::string const& type, fnd::Value const& userInfo, std::string const& webpageURL);

    Interface* interface() const { return m_interface; }

private:
    friend class Interface;
    Interface* m_interface = nullptr;
    ui::ViewPtr m_group;
    std::string m_title;
    bool m_active = false;
    std::vector<MenuItem> m_menu;
};

// The watch app's screen: the root view controller of the watch window. It shows one controller at a time under a
// title bar (a modal page's title closes the presentation when tapped), runs the life cycle, pages through a
// modal presentation on a horizontal drag, and opens the shown controller's menu on a deep press.
class Interface : public ui::ViewController {
public:
    using Factory = std::function<std::shared_ptr<InterfaceController>()>;
    static constexpr double kTitleHeight = 20;

    Interface();
    ~Interface() override;
    char const* className() const override { return "Interface"; }
    void loadView() override;

    void registerController(std::string const& identifier, Factory factory);
    // Replaces whatever is shown by a new controller of that identifier: awakes it and activates it.
    InterfaceController* showRoot(std::string const& identifier, fnd::Value const& context = {});
    InterfaceController* root() const { return m_root.get(); }
    // The controller shown now: the current page of a modal presentation, else the root.
    InterfaceController* shownController() const;
    std::size_t pageCount() const { return m_pages.size(); }
    std::size_t currentPage() const { return m_page; }
    void showPage(std::size_t index);

    // The screen turned off or on (the window minimised or restored): the shown controller is deactivated or
    // activated again.
    void setVisible(bool visible);

    // Opens the shown controller's menu; false when it has none (or a menu is open already).
    bool openMenu();
    void closeMenu();
    bool isMenuOpen() const { return m_menuView != nullptr; }

    // The activity the root published last (the glance's Handoff), handed to a main screen shown in its place.
    void openHandoff(std::string const& identifier);

    // What InterfaceController's operations call.
    void present(InterfaceController& presenter, std::vector<std::string> const& names,
                 std::vector<fnd::Value> const& contexts);
    // A modal presentation of one controller made by the caller (the recorder, the player).
    void presentController(std::shared_ptr<InterfaceController> controller);
    void dismiss();
    void setUserActivity(InterfaceController& from, std::string const& type, fnd::Value const& userInfo);
    std::string const& userActivityType() const { return m_activityType; }
    fnd::Value const& userActivityUserInfo() const { return m_activityUserInfo; }
    void titleChanged(InterfaceController& controller);

private:
    std::shared_ptr<InterfaceController> make(std::string const& identifier);
    void place(InterfaceController& controller);
    void activate(InterfaceController& controller);
    void deactivate(InterfaceController& controller);
    void refreshTitle();
    void showPages(std::vector<std::shared_ptr<InterfaceController>> pages, std::vector<fnd::Value> const& contexts);

    std::map<std::string, Factory> m_factories;
    std::shared_ptr<InterfaceController> m_root;
    std::vector<std::shared_ptr<InterfaceController>> m_pages;
    std::size_t m_page = 0;
    bool m_visible = true;
    std::shared_ptr<ui::View> m_content;
    std::shared_ptr<ui::Button> m_titleButton;
    std::shared_ptr<ui::Label> m_pageDots;
    ui::ViewPtr m_menuView;
    std::string m_activityType;
    fnd::Value m_activityUserInfo;
};

}
