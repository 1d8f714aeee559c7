#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VORNMurmurcase/bookmarks/BookmarkTabsController/BookmarkTabsController.h"
#include "graphics/Picture.h"
#include "services/ImagePicker.h"
#include "ui/UI.h"

class PhotoPanView;

// The photo tab of the bookmark editor: one picture for the bookmark, chosen in the picture picker or taken with
// the camera, shown scaled to at most 1280 pixels on its longer side and turned upright, removed with the trash item.
// Its Done and Back only post the editor's notifications; the editor's delegate writes the picture. Main thread only.
class BookmarkAddPhotoControllerViewController : public ui::ViewController,
                                                 public BookmarkPhotoSource,
                                                 public svc::ImagePickerDelegate,
                                                 public ui::PopoverControllerDelegate {
public:
    using Picture = std::shared_ptr<gfx::Picture const>;

    BookmarkAddPhotoControllerViewController();
    // For an existing bookmark: its picture, none for a bookmark without one.
    explicit BookmarkAddPhotoControllerViewController(Picture image);
    ~BookmarkAddPhotoControllerViewController() override;
    char const* className() const override { return "BookmarkAddPhotoControllerViewController"; }

    bool isLanchedWithImage = false;
    std::vector<Picture> imageArray;   // empty or one picture
    Picture imageOriginal;

    static gfx::Picture scaleAndRotateImage(gfx::Picture const& image) { return gfx::scaledUpright(image, 1280); }
    // A photo view of the held picture over the tab's bounds, on top of the earlier ones.
    PhotoPanView* motionViewWithImage();

    void selectPhotoButton();
    // The camera picker: presented by the parent, in a popover on the tablet.
    void cameraButton();
    void cameraIpad();
    ui::PopoverController* cameraPopover() const { return m_cameraPopover.get(); }
    void trashButton();
    void donButton();
    void cancelAction();
    ui::BarButtonItem* trashItem() const { return m_trash.get(); }
    ui::BarButtonItem* cameraItem() const { return m_camera.get(); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Turning: the held picture laid over the tab again in a photo view of the new size.
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;

    // BookmarkPhotoSource
    bool hasPhoto() const override { return !imageArray.empty(); }
    bool isPhotoUnchanged() const override;
    bool writePhotoPng(std::string const& path) const override;

    // svc::ImagePickerDelegate
    void imagePickerDidFinishPicking(svc::ImagePicker& picker, gfx::Picture const& original) override;
    void imagePickerDidCancel(svc::ImagePicker& picker) override;
    // ui::PopoverControllerDelegate: a touch beside the camera popover closed it, the camera with it.
    void popoverControllerDidDismissPopover(ui::PopoverController&) override;

private:
    PhotoPanView* showPhoto(ui::Image image, ui::Rect frame);
    std::shared_ptr<svc::ImagePicker> makePicker(svc::ImagePicker::Source source);
    // By the parent (the tab's navigation controller), over the current context.
    void presentPicker(svc::ImagePicker::Source source);
    void closePicker(svc::ImagePicker& picker);

    std::shared_ptr<ui::BarButtonItem> m_trash;
    std::shared_ptr<ui::BarButtonItem> m_camera;
    std::shared_ptr<ui::PopoverController> m_cameraPopover;   // kept while shown
};
