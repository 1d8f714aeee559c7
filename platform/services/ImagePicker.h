#pragma once
#include <string>
#include <vector>

#include "graphics/Picture.h"
#include "ui/ViewController.h"

namespace svc {

class ImagePicker;

// What the one who opened the picker hears; it dismisses the picker itself.
class ImagePickerDelegate {
public:
    virtual ~ImagePickerDelegate() = default;
    virtual void imagePickerDidFinishPicking(ImagePicker&, gfx::Picture const& original) = 0;
    virtual void imagePickerDidCancel(ImagePicker&) = 0;
};

// The picture picker: a navigation controller under a bar with Cancel ("pickerCancelButton"); whoever opens it may
// dress its bar. From the photo library its screen shows the pictures of a folder (PNG and JPEG that decode; others
// are not listed) as a grid of thumbnails, each button named by its file name, sorted by name. The folder is
// $MURMURCASE_PHOTOS, else the user default "photoPickerFolder", else the user's XDG pictures folder. From the
// camera (CameraSource) it shows the live picture ("cameraPreview") and a shutter button ("pickerShutterButton")
// that gives the frame on screen; the camera runs while the screen shows. Main thread.
class ImagePicker : public ui::NavigationController {
public:
    enum class Source { PhotoLibrary, Camera };
    static constexpr char const* kFolderKey = "photoPickerFolder";

    static bool isSourceTypeAvailable(Source source);
    static std::string picturesFolder();
    // The folder's picture files (full paths) that decode, sorted by file name.
    static std::vector<std::string> pictureFiles(std::string const& folder);

    explicit ImagePicker(Source source = Source::PhotoLibrary);
    char const* className() const override { return "ImagePicker"; }
    Source sourceType() const { return m_source; }
    ImagePickerDelegate* delegate() const { return m_delegate; }
    void setDelegate(ImagePickerDelegate* d) { m_delegate = d; }   // not owned
    // A picture given (as a tap on its thumbnail does); false when it no longer decodes.
    bool pick(std::string const& path);
    // A picture taken (as the shutter gives it).
    void take(gfx::Picture const& picture);
    void cancel();
    std::string const& folder() const { return m_folder; }

private:
    ImagePickerDelegate* m_delegate = nullptr;
    Source m_source;
    std::string m_folder;
};

}
