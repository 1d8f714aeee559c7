#pragma once
#include <memory>
#include <optional>
#include <string>

#include "foundation/NotificationCenter.h"
#include "ui/UI.h"

// The note tab of the bookmark editor: a full-screen text view for the bookmark's note. It keeps the text it was
// opened with, so an edit can tell whether the note changed; its Done and Back only post the editor's
// notifications. Main thread only.
class BookmarkAddText : public ui::ViewController, public ui::TextViewDelegate {
public:
    BookmarkAddText();
    // For an existing bookmark: the tab opens with `text`.
    explicit BookmarkAddText(std::string text);
    ~BookmarkAddText() override;
    char const* className() const override { return "BookmarkAddText"; }

    // Null until the tab's view was loaded (a tab never shown gives no note).
    std::shared_ptr<ui::TextView> textView;
    std::optional<std::string> textStringOriginal;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void donButton();
    void cancelAction();

private:
    void keyboardWillShow(fnd::Notification const& n);
    void keyboardWillHide(fnd::Notification const& n);
};
