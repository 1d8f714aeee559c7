#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/UI.h"

class BookmarkTabsController;

// What the bookmark editor asks of the screen that opened it; every operation is optional.
class BookmarkTabsControllerDelegate {
public:
    virtual ~BookmarkTabsControllerDelegate() = default;
    virtual bool bookmarkTabsController_shouldSelectViewController(BookmarkTabsController&, ui::ViewController&,
                                                                    std::size_t)
    {
        return true;
    }
    virtual void bookmarkTabsController_didSelectViewController(BookmarkTabsController&, ui::ViewController&,
                                                                 std::size_t)
    {
    }
    virtual void cancelButton() {}
    virtual void doneButton() {}
};

// The time tab as the editor reads it: the proposed position and the record's duration (ms), the bookmark's name
// and the bookmark file. The time editor in bookmark mode answers it.
class BookmarkTimeSource {
public:
    virtual ~BookmarkTimeSource() = default;
    virtual float bookmarkTime() const = 0;
    virtual float durationTime() const = 0;
    virtual std::string bookmarkNameStr() const = 0;
    virtual std::string bookmarkFilePath() const = 0;
};

// The photo tab as the editor reads it: whether it shows a picture now (none after its trash item), whether that is
// the picture it was opened with, and the shown picture written as PNG to a path (false when it could not).
class BookmarkPhotoSource {
public:
    virtual ~BookmarkPhotoSource() = default;
    virtual bool hasPhoto() const = 0;
    virtual bool isPhotoUnchanged() const = 0;
    virtual bool writePhotoPng(std::string const& path) const = 0;
};

// A tab's back item: the untinted back image of the skin, named `name`, running `action`.
std::shared_ptr<ui::BarButtonItem> bookmarkTabBackItem(std::string const& name, std::function<void()> action);

// The bookmark editor: a row of tab buttons under the status bar and the selected child's view below it. The tabs'
// Done and Back post "bookmarkAddControllerDone" and "bookmarkAddControllerCancel"; the container refuses a new
// bookmark on a position the file already holds and hands the rest to its delegate. Main thread only.
class BookmarkTabsController : public ui::ViewController {
public:
    static constexpr double tabBarHeight = 44;
    static constexpr std::size_t kNotFound = std::size_t(-1);

    BookmarkTabsController();
    ~BookmarkTabsController() override;
    char const* className() const override { return "BookmarkTabsController"; }

    std::vector<ui::ViewControllerPtr> const& viewControllers() const { return m_children; }
    void setViewControllers(std::vector<ui::ViewControllerPtr> controllers);
    std::size_t selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(std::size_t index, bool animated = false);
    ui::ViewController* selectedViewController() const;
    void setSelectedViewController(ui::ViewController* child, bool animated = false);
    BookmarkTabsControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(BookmarkTabsControllerDelegate* delegate) { m_delegate = delegate; }   // not owned
    bool isForNewBookmark = false;
    bool isStartedFromBookmarkController = false;

    void tabButtonPressed(ui::Button& button);
    void reloadTabButtons();
    void layoutTabButtons();
    void bookmarkAddControllerDone();
    void bookmarkAddControllerCancel();
    // The tabs' Done and Back heard (again): a delegate that refused a Done keeps the editor open this way.
    void startObserving();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

    // The tab row and the content; null before the view loads.
    ui::View* tabButtonsContainer() const { return m_tabButtons.get(); }
    ui::View* contentContainer() const { return m_content.get(); }

private:
    void placeContainers();
    void showSelected(ui::Button& button, bool selected);
    void restoreNavigationBar();
    void stopObserving();

    std::vector<ui::ViewControllerPtr> m_children;
    std::size_t m_selectedIndex = kNotFound;
    BookmarkTabsControllerDelegate* m_delegate = nullptr;
    std::shared_ptr<ui::View> m_tabButtons;
    std::shared_ptr<ui::View> m_content;
};
