/*
 * Lets the user choose, replace or remove a bookmark's single picture. Pickers are made by
 * makePicker, which sets this object as their delegate, and end in closePicker, which clears it
 * again. imageArray holds the current picture and imageOriginal the one the tab was opened with;
 * comparing the two tells whether anything changed. Whatever changes imageArray also has to update
 * the trash item and, once the view is loaded, lay a new photo view over it.
 */
#include "VORNMurmurcase/bookmarks/AddBookmark/BookmarkAddPhotoControllerViewController.h"

#include "VORNMurmurcase/bookmarks/PhotoPanView/PhotoPanView.h"
#include "VORNMurmurcase/mainscreen/PushedScreenBar.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/Locale.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"

using P = BookmarkAddPhotoControllerViewController;

namespace {

std::shared_ptr<ui::BarButtonItem> imageItem(char const* base, char const* name, std::function<void()> action)
{
    // With skin_number 1, "delete_nav_bookmark" becomes "delete_nav_bookmark1.png"; with any other
    // number, "delete_nav_bookmark.png".
    std::string const file = std::string(base) + (skin_number == 1 ? "1.png" : ".png");
    auto item = std::make_shared<ui::BarButtonItem>(ui::Image::named(file), ui::BarButtonItem::Style::Plain,
                                                    [action](ui::BarButtonItem&) { action(); });
    item->setName(name);
    return item;
}

}

// The bar items are made here and not in viewDidLoad, because viewWillAppear and the picker
// callback use m_trash without a null check. The actions capture a bare this, so they must not run
// after this object is gone.
P::BookmarkAddPhotoControllerViewController()
{
    tabBarItem().title = fnd::localized("Photo");
    tabBarItem().image = ui::Image::named("empty_tab_bookmark1.png");
    auto back = bookmarkTabBackItem("photoBackButton", [this] { cancelAction(); });
    back->setAccessibilityLabel(fnd::localized("Back"));
    navigationItem().setLeftBarButtonItem(back);
    auto done = std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Done,
                                                    [this](ui::BarButtonItem&) { donButton(); });
    done->setName("photoDoneButton");
    m_trash = imageItem("delete_nav_bookmark", "photoTrashButton", [this] { trashButton(); });
    auto library = imageItem("photo_nav_bookmark", "photoLibraryButton", [this] { selectPhotoButton(); });
    m_camera = imageItem("camera_nav_bookmark", "photoCameraButton", [this] { cameraButton(); });
    // Without a camera on the desktop the item stays disabled.
    m_camera->setEnabled(svc::ImagePicker::isSourceTypeAvailable(svc::ImagePicker::Source::Camera));
    // No picture is held yet; viewWillAppear sets the state again from imageArray, which covers
    // the constructor that takes a picture.
    m_trash->setEnabled(false);
    navigationItem().setRightBarButtonItems(
        { done, ui::BarButtonItem::flexibleSpace(), m_trash, library, m_camera, ui::BarButtonItem::flexibleSpace() });
}

P::BookmarkAddPhotoControllerViewController(Picture image) : BookmarkAddPhotoControllerViewController()
{
    // A null picture is left out, since the other methods dereference imageArray.front()
    // unchecked. This has to come before the move below, which empties image. Afterwards the array
    // and imageOriginal share one pointer, which isPhotoUnchanged relies on.
    if (image)
        imageArray.push_back(image);
    imageOriginal = std::move(image);
    isLanchedWithImage = true;
}

P::~BookmarkAddPhotoControllerViewController() = default;

void P::loadView()
{
    auto root = ui::make<ui::View>(ui::Screen::main().bounds());
    root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    setView(root);
}

void P::viewDidLoad()
{
    bool const dark = skin_number != 0;
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(this, [this](ui::GestureRecognizer&) { selectPhotoButton(); });
    view()->addGestureRecognizer(tap);
    view()->setBackgroundColor(dark ? ui::Color::blackColor() : ui::Color::whiteColor());
    setExtendsLayoutUnderBars(false);
    dressPushedScreenBar(*this, dark);
}

void P::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // The flag makes this happen once: coming back to the tab later does not stack another photo
    // view of the same picture.
    if (!imageArray.empty() && isLanchedWithImage) {
        motionViewWithImage();
        isLanchedWithImage = false;
    }
    m_trash->setEnabled(!imageArray.empty());
}

PhotoPanView* P::showPhoto(ui::Image image, ui::Rect frame)
{
    auto pan = std::make_shared<PhotoPanView>(frame, std::move(image));
    pan->setName("photoPanView");
    pan->setScrollDragEnabled(true);
    pan->setScrollBounceEnabled(true);
    view()->addSubview(pan);
    // The local shared pointer ends here, so the returned raw pointer is valid only as long as the
    // parent view keeps the subview.
    return pan.get();
}

PhotoPanView* P::motionViewWithImage()
{
    if (imageArray.empty())
        return nullptr;
    return showPhoto(gfx::toImage(*imageArray.front()), view()->bounds());
}

void P::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator)
{
    ui::ViewController::viewWillTransitionToSize(size, coordinator);
    // The block takes the incoming size instead of the view's bounds, and reads imageArray when it
    // runs, so a picture removed in the meantime is not shown again.
    coordinator.animateAlongside([this, size] {
        if (!imageArray.empty() && isViewLoaded())
            showPhoto(gfx::toImage(*imageArray.front()), { 0, 0, size.width, size.height });
    });
}

std::shared_ptr<svc::ImagePicker> P::makePicker(svc::ImagePicker::Source source)
{
    auto picker = std::make_shared<svc::ImagePicker>(source);
    // The picker's bar as the tab's own, nothing under it.
    picker->loadViewIfNeeded();
    dressPushedScreenBar(*picker->topViewController(), skin_number != 0);
    picker->setExtendsLayoutUnderBars(false);
    picker->setDelegate(this);
    return picker;
}

void P::presentPicker(svc::ImagePicker::Source source)
{
    // The check and the presentation use the same controller, so a second tap or button press
    // while a picker is up does nothing.
    auto* parent = parentViewController() ? parentViewController() : this;
    if (parent->presentedViewController())
        return;
    auto picker = makePicker(source);
    picker->setModalPresentationStyle(ui::ModalPresentationStyle::CurrentContext);
    parent->present(picker, true);
}

void P::selectPhotoButton()
{
    presentPicker(svc::ImagePicker::Source::PhotoLibrary);
}

void P::cameraButton()
{
    // Without a camera the item is disabled; a press by code does nothing.
    if (!svc::ImagePicker::isSourceTypeAvailable(svc::ImagePicker::Source::Camera))
        return;
    if (ui::isPad())
        cameraIpad();
    else
        presentPicker(svc::ImagePicker::Source::Camera);
}

void P::cameraIpad()
{
    // Replacing m_cameraPopover while it is on screen would drop this object's hold on the visible
    // popover.
    if (m_cameraPopover && m_cameraPopover->isPopoverVisible())
        return;
    auto picker = makePicker(svc::ImagePicker::Source::Camera);
    picker->setModalPresentationStyle(ui::ModalPresentationStyle::Popover);
    m_cameraPopover = std::make_shared<ui::PopoverController>(picker);
    m_cameraPopover->setDelegate(this);
    m_cameraPopover->presentFromRect({ 0, 0, 10, 10 }, view(), ui::ArrowAny, true);
}

void P::closePicker(svc::ImagePicker& picker)
{
    // Cleared before the dismissal so that closing the picker cannot call back into this object.
    picker.setDelegate(nullptr);
    // The popover is recognised by its content, so a library picker takes the plain dismissal
    // below even if a popover object still exists.
    if (m_cameraPopover && m_cameraPopover->contentViewController() == &picker) {
        // The tablet's camera popover closes as a presented picker does.
        m_cameraPopover->dismiss(true);
        // The move empties m_cameraPopover at once, while the closure keeps the popover alive
        // until the main loop has handled it. Destroying it here could pull it away beneath the
        // picker callback that is still running.
        fnd::RunLoop::main().post([gone = std::move(m_cameraPopover)] {});
        return;
    }
    picker.dismiss(true);
}

void P::imagePickerDidFinishPicking(svc::ImagePicker& picker, gfx::Picture const& original)
{
    // Assigning a new list keeps the array at one picture. The scaled copy is a new object, so
    // choosing the same photo again still counts as a change.
    imageArray = { std::make_shared<gfx::Picture const>(scaleAndRotateImage(original)) };
    if (isViewLoaded())
        motionViewWithImage();
    closePicker(picker);
    m_trash->setEnabled(true);
}

void P::imagePickerDidCancel(svc::ImagePicker& picker)
{
    closePicker(picker);
}

void P::popoverControllerDidDismissPopover(ui::PopoverController& popover)
{
    // Let go of it after it has finished telling.
    if (&popover == m_cameraPopover.get())
        fnd::RunLoop::main().post([gone = std::move(m_cameraPopover)] {});
}

void P::trashButton()
{
    // An empty image is laid over the earlier photo views, which stay in the view. imageOriginal
    // is left alone so that isPhotoUnchanged can report the removal.
    if (isViewLoaded())
        showPhoto(ui::Image(), view()->bounds());
    imageArray.clear();
    m_trash->setEnabled(false);
}

bool P::isPhotoUnchanged() const
{
    // Compares pointers, not pixels. No picture before and none now is unchanged; an original that
    // was removed, or a newly picked picture, is a change.
    return imageArray.empty() ? !imageOriginal : imageArray.front() == imageOriginal;
}

bool P::writePhotoPng(std::string const& path) const
{
    // Without a picture this answers false and writes nothing; the test also guards front() on an
    // empty array.
    return !imageArray.empty() && gfx::writePng(*imageArray.front(), path);
}

void P::donButton()
{
    fnd::NotificationCenter::defaultCenter().post("bookmarkAddControllerDone", this);
}

void P::cancelAction()
{
    // Nothing is rolled back here: imageArray keeps the changed picture after a cancel.
    fnd::NotificationCenter::defaultCenter().post("bookmarkAddControllerCancel", this);
}
