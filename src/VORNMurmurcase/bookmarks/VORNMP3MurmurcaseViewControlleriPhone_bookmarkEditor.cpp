// doneButton, cancelButton, bookmarkEditorDelegate.
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/bookmarks/BookmarkAdding.h"
#include "VORNMurmurcase/bookmarks/BookmarkAddText.h"
#include "VORNMurmurcase/bookmarks/BookmarkTabsController/BookmarkTabsController.h"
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
    C& m_screen;
};

void closeEditor(BookmarkTabsController& editor)
{
    if (auto* nav = editor.navigationController(); nav && nav->topViewController() == &editor)
        nav->pop(true);
}

}

BookmarkTabsControllerDelegate* C::bookmarkEditorDelegate()
{
    if (!m_bookmarkEditorDelegate)
        m_bookmarkEditorDelegate = std::make_shared<EditorAnswers>(*this);
    return m_bookmarkEditorDelegate.get();
}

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
        }
        // FIXME: the photo tab's pictures join here once the photo tab exists.
    }
    closeEditor(*editor);
    bookmarksTabBarController.reset();
    if (!timed)
        return;
    b.timeMs = bm::stepBackAtEnd(b.timeMs, duration);
    auto file = b.bookmarkFile;
    auto now = fnd::Date::now();
    if (!isIcloud) {
        if (!bm::addBookmarkLocal(b, now))
            return;
        auto& center = fnd::NotificationCenter::defaultCenter();
        center.post("bookmarkSaved", this);
        center.post("addedBookmark", this);
        if (isAutoDropBox)
            autoSaveToDropBoxBookmark(file);
        return;
    }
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

void C::cancelButton()
{
    auto editor = bookmarksTabBarController.lock();
    if (!editor)
        return;
    closeEditor(*editor);
    bookmarksTabBarController.reset();
    later(0.1, &C::resize);
}
