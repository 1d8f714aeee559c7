// startBookmarksTabs, isBookmarkEditorOnScreen, doneButton, cancelButton, bookmarkEditorDelegate.
#include <typeinfo>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/bookmarks/AddBookmark/BookmarkAddPhotoControllerViewController.h"
#include "VORNMurmurcase/bookmarks/BookmarkAdding.h"
#include "VORNMurmurcase/bookmarks/BookmarkAddText.h"
#include "VORNMurmurcase/bookmarks/BookmarkTabsController/BookmarkTabsController.h"
#include "VORNMurmurcase/bookmarks/BookmarkViewController.h"
#include "VORNMurmurcase/editing/Slider/EditTimesViewController.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/FolderLayout.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/NotificationCenter.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// The screen as the editor's delegate.
class EditorAnswers : public BookmarkTabsControllerDelegate {
public:
    explicit EditorAnswers(C& screen) : m_screen(screen) {}
    void doneButton() override { m_screen.doneButton(); }
    void cancelButton() override { m_screen.cancelButton(); }

private:
    // A plain reference is enough because the screen itself keeps this object, in
    // m_bookmarkEditorDelegate.
    C& m_screen;
};

// Pops only when the editor is the top screen, so a second call, or one made while another screen
// lies over it, does not remove the wrong screen.
void closeEditor(BookmarkTabsController& editor)
{
    if (auto* nav = editor.navigationController(); nav && nav->topViewController() == &editor)
        nav->pop(true);
}

}

// Builds the editor with its tabs in a fixed order, time 0, photo 1 and note 2, each in a
// navigation controller of its own. Without a navigation controller to push on, nothing is made.
// doneButton later recognises the tabs by type, not by position.
void C::startBookmarksTabs(float durationMs, float timeMs, std::string const& bookmarkFile, int tab)
{
    auto* navigation = navigationController();
    if (!navigation)
        return;
    auto time = std::make_shared<EditTimesViewController>(durationMs, timeMs, bookmarkFile);
    time->setPVORNMP3MurmurcaseViewControlleriPhone(this);
    auto photo = std::make_shared<BookmarkAddPhotoControllerViewController>();
    auto note = std::make_shared<BookmarkAddText>();
    std::vector<ui::ViewControllerPtr> tabs { std::make_shared<ui::NavigationController>(time),
                                              std::make_shared<ui::NavigationController>(photo),
                                              std::make_shared<ui::NavigationController>(note) };
    auto editor = std::make_shared<BookmarkTabsController>();
    // The member is a weak reference: the local pointer keeps the editor alive until the push, and
    // the navigation stack does so afterwards.
    bookmarksTabBarController = editor;
    editor->setDelegate(bookmarkEditorDelegate());
    editor->setViewControllers(std::move(tabs));
    editor->isForNewBookmark = true;
    for (auto const& shown : navigation->viewControllers())
        if (shown && typeid(*shown) == typeid(BookmarkViewController))
            editor->isStartedFromBookmarkController = true;
    // A tab outside 0 to 2 falls back to the time tab, so -1 or 3 selects 0.
    editor->setSelectedIndex(tab >= 0 && tab <= 2 ? std::size_t(tab) : 0);
    navigation->push(editor, true);
}

bool C::isBookmarkEditorOnScreen()
{
    auto editor = bookmarksTabBarController.lock();
    auto* nav = navigationController();
    return editor && nav && nav->topViewController() == editor.get();
}

// Made on first use and shared by every editor this screen opens. The screen keeps ownership, so
// the returned pointer must not outlive it.
BookmarkTabsControllerDelegate* C::bookmarkEditorDelegate()
{
    if (!m_bookmarkEditorDelegate)
        m_bookmarkEditorDelegate = std::make_shared<EditorAnswers>(*this);
    return m_bookmarkEditorDelegate.get();
}

// Gathers the new bookmark from the tabs, closes the editor, then writes through the local or the
// iCloud path. Everything needed is copied into `b` first, so the writers don't depend on the
// editor's views.
void C::doneButton()
{
    auto editor = bookmarksTabBarController.lock();
    if (!editor)
        return;
    bm::NewBookmark b;
    float duration = 0;
    bool timed = false;
    for (auto const& child : editor->viewControllers()) {
        auto* nav = dynamic_cast<ui::NavigationController*>(child.get());
        // The tabs sit inside navigation controllers, so the screen on top of each one is asked; a
        // child that is not a navigation controller is asked itself.
        auto* top = nav ? nav->topViewController() : child.get();
        if (auto* time = dynamic_cast<BookmarkTimeSource*>(top)) {
            b.timeMs = time->bookmarkTime();
            duration = time->durationTime();
            b.name = time->bookmarkNameStr();
            b.bookmarkFile = time->bookmarkFilePath();
            timed = true;
        } else if (auto* note = dynamic_cast<BookmarkAddText*>(top)) {
            if (note->textView)
                b.note = note->textView->text();
        } else if (auto* photo = dynamic_cast<BookmarkAddPhotoControllerViewController*>(top)) {
            // The picture itself goes with the writer: the editor is let go before the iCloud work writes it.
            for (auto const& picture : photo->imageArray)
                b.photos.push_back([picture](std::string const& path) { return gfx::writePng(*picture, path); });
        }
    }
    closeEditor(*editor);
    // With the reference cleared, a second Done or Cancel finds no editor and returns, so one
    // editor can't save twice.
    bookmarksTabBarController.reset();
    // Only the time tab supplies the bookmark file and position. Without it the editor still
    // closes, but nothing is written.
    if (!timed)
        return;
    b.timeMs = bm::stepBackAtEnd(b.timeMs, duration);
    auto file = b.bookmarkFile;
    // Taken once here, so the iCloud path gets the moment Done was handled and not the moment its
    // work completes.
    auto now = fnd::Date::now();
    if (!isIcloud) {
        // A failed write ends here, so neither notification is posted and no upload is queued for
        // a bookmark that was not added.
        if (!bm::addBookmarkLocal(b, now))
            return;
        auto& center = fnd::NotificationCenter::defaultCenter();
        center.post("bookmarkSaved", this);
        center.post("addedBookmark", this);
        if (isAutoDropBox)
            autoSaveToDropBoxBookmark(file);
        return;
    }
    // The iCloud work may finish after the screen is gone, so the callback holds it weakly and
    // posts nothing in that case. The cast back to C holds because the pointer was taken from this
    // object.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    bm::addBookmarkICloud(std::move(b), LibraryLocations::getLocalDocURL(lib::kBookmarksDataName), now,
                          [weak](bool added) {
                              auto self = weak.lock();
                              if (!self || !added)
                                  return;
                              auto& center = fnd::NotificationCenter::defaultCenter();
                              auto* screen = static_cast<C*>(self.get());
                              center.post("bookmarkSaved", screen);
                              center.post("addedBookmark", screen);
                          });
}

// Drops the editor without reading its tabs, so nothing that was entered is written.
void C::cancelButton()
{
    auto editor = bookmarksTabBarController.lock();
    if (!editor)
        return;
    closeEditor(*editor);
    bookmarksTabBarController.reset();
    later(0.1, &C::resize);
}
