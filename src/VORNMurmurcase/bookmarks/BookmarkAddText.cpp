/*
 * Runs a tab that holds one full-screen text view. The constructor fills the tab item and bar
 * buttons, loadView builds the view tree, and viewDidLoad then colours it and puts in the text.
 * Keyboard notifications are observed between viewWillAppear and viewWillDisappear, and change the
 * text view's bottom inset.
 */
#include "VORNMurmurcase/bookmarks/BookmarkAddText.h"

#include "VORNMurmurcase/bookmarks/BookmarkTabsController/BookmarkTabsController.h"
#include "VORNMurmurcase/mainscreen/PushedScreenBar.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/Locale.h"

BookmarkAddText::BookmarkAddText()
{
    tabBarItem().title = fnd::localized("Note");
    tabBarItem().image = ui::Image::named("empty_tab_bookmark1.png");
    navigationItem().setLeftBarButtonItem(bookmarkTabBackItem("noteBackButton", [this] { cancelAction(); }));
    auto done = std::make_shared<ui::BarButtonItem>(fnd::localized("Done"), ui::BarButtonItem::Style::Plain,
                                                    [this](ui::BarButtonItem&) { donButton(); });
    done->setName("noteDoneButton");
    navigationItem().setRightBarButtonItems({ done });
}

// Delegates first, so both constructors give the same buttons. Since the default constructor
// leaves textStringOriginal unset, an unset value stays distinct from an existing note that is "".
BookmarkAddText::BookmarkAddText(std::string text) : BookmarkAddText()
{
    textStringOriginal = std::move(text);
}

// The removal without a name drops whatever registration is left, as the observer blocks hold a
// raw `this`. The text view is shared and may outlive this object, so its delegate is cleared; it
// is null when loadView never ran.
BookmarkAddText::~BookmarkAddText()
{
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    if (textView)
        textView->setDelegate(nullptr);
}

void BookmarkAddText::loadView()
{
    auto root = ui::make<ui::View>(ui::Screen::main().bounds());
    root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    textView = ui::make<ui::TextView>(root->bounds());
    textView->setName("textView");
    textView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    root->addSubview(textView);
    setView(root);
}

void BookmarkAddText::viewDidLoad()
{
    bool dark = skin_number != 0;
    view()->setBackgroundColor(dark ? ui::Color::blackColor() : ui::Color::whiteColor());
    setExtendsLayoutUnderBars(false);
    dressPushedScreenBar(*this, dark);
    textView->setFont(ui::Font::system(17));
    textView->setText(textStringOriginal.value_or(""));
    textView->setDelegate(this);
}

void BookmarkAddText::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.addObserver(this, ui::TextField::kKeyboardWillShow, [this](fnd::Notification const& n) { keyboardWillShow(n); });
    center.addObserver(this, ui::TextField::kKeyboardWillHide, [this](fnd::Notification const& n) { keyboardWillHide(n); });
}

void BookmarkAddText::viewWillDisappear(bool animated)
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.removeObserver(this, ui::TextField::kKeyboardWillShow);
    center.removeObserver(this, ui::TextField::kKeyboardWillHide);
    ui::ViewController::viewWillDisappear(animated);
}

void BookmarkAddText::keyboardWillShow(fnd::Notification const& n)
{
    if (!textView)
        return;
    auto insets = textView->contentInset();
    // The view keeps its frame and only the inset grows, so the last lines can be scrolled above
    // the keyboard.
    insets.bottom += n.userInfo["height"].doubleValue();
    // The animation block holds its own reference to the text view and not `this`, so it stays
    // valid if the controller goes away first.
    auto view = textView;
    ui::View::animate(n.userInfo["duration"].doubleValue(), [view, insets] { view->setContentInset(insets); });
}

void BookmarkAddText::keyboardWillHide(fnd::Notification const& n)
{
    if (!textView)
        return;
    auto insets = textView->contentInset();
    // Set to 0 instead of reduced by the height, so nothing has to be remembered from the show.
    insets.bottom = 0;
    auto view = textView;
    ui::View::animate(n.userInfo["duration"].doubleValue(), [view, insets] { view->setContentInset(insets); });
}

void BookmarkAddText::donButton()
{
    // Passes this controller as the notification's object, through which a receiver can reach
    // textView and textStringOriginal.
    fnd::NotificationCenter::defaultCenter().post("bookmarkAddControllerDone", this);
}

void BookmarkAddText::cancelAction()
{
    fnd::NotificationCenter::defaultCenter().post("bookmarkAddControllerCancel", this);
}
