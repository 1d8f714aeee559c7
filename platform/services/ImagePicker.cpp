/*
 * Lets a person choose a picture from a folder or take one with the camera, and hands it to a
 * delegate. The constructor picks one of two screens: PictureGrid shows thumbnails and passes the
 * tapped file to pick, while CameraScreen polls the camera and passes the displayed frame to take.
 * Both screens refer back to the picker that owns them and share its Cancel button. The picker
 * reports through its delegate and does not close itself here, so dismissing it is up to the
 * delegate.
 */
#include "services/ImagePicker.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "foundation/Locale.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "ui/Control.h"
#include "services/CameraSource.h"
#include "ui/Bars.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

namespace svc {

namespace {

// kCell is the distance from one thumbnail to the next and kThumb its side, which leaves a gap of
// 4 between neighbours.
constexpr double kCell = 78, kThumb = 74;

}

// The photo library counts as available even if its folder is empty or missing. For the camera a
// device name is enough; the device is not opened here.
bool ImagePicker::isSourceTypeAvailable(Source source)
{
    return source == Source::PhotoLibrary || !CameraSource::device().empty();
}

// The environment variable wins over the folder stored in the defaults, and the user's pictures
// folder comes last. An empty value in either of the first two counts as unset.
std::string ImagePicker::picturesFolder()
{
    if (char const* env = std::getenv("MURMURCASE_PHOTOS"); env && *env)
        return env;
    std::string chosen = fnd::UserDefaults::standard().stringForKey(kFolderKey);
    return chosen.empty() ? fnd::Locations::userFolder("XDG_PICTURES_DIR", "Pictures") : chosen;
}

namespace {

// Each picture of the folder that decodes, in file-name order.
template <typename F>
void forEachPicture(std::string const& folder, F&& f)
{
    std::vector<std::string> names;
    // With an error code an unreadable or missing folder gives an empty listing instead of an
    // exception, so the caller simply sees no pictures. Subfolders are not entered.
    std::error_code ec;
    for (auto const& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) && entry.path().filename().string()[0] != '.')
            names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted to keep the grid stable. The
    // comparison is by bytes: "B.jpg" comes before "a.jpg".
    std::sort(names.begin(), names.end());
    // One picture is decoded at a time and released after its call, so f must copy what it wants
    // to keep.
    for (auto const& name : names)
        if (auto picture = gfx::decodePicture(folder + "/" + name))
            f(name, *picture);
}

}

std::vector<std::string> ImagePicker::pictureFiles(std::string const& folder)
{
    std::vector<std::string> files;
    // Listing decodes every candidate file, because decoding is the test for being a picture; its
    // cost grows with the folder's contents.
    forEachPicture(folder, [&](std::string const& name, gfx::Picture const&) { files.push_back(folder + "/" + name); });
    return files;
}

namespace {

// Cancel in the bar of the picker's screen.
std::shared_ptr<ui::BarButtonItem> cancelItem(ImagePicker& picker)
{
    // The action holds the picker by reference, which works because the picker owns the screen
    // that carries this button.
    auto cancel = std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Cancel,
                                                      [&picker](ui::BarButtonItem&) { picker.cancel(); });
    cancel->setName("pickerCancelButton");
    return cancel;
}

// The picker's screen from the photo library: the grid of thumbnails.
class PictureGrid : public ui::ViewController {
public:
    explicit PictureGrid(ImagePicker& picker) : m_picker(picker)
    {
        navigationItem().setRightBarButtonItem(cancelItem(picker));
    }
    char const* className() const override { return "PictureGrid"; }
    void loadView() override;

private:
    ImagePicker& m_picker;   // owns this screen
};

void PictureGrid::loadView()
{
    auto grid = ui::make<ui::ScrollView>(ui::Screen::main().bounds());
    grid->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    grid->setBackgroundColor(ui::Color::whiteColor());
    double const width = grid->bounds().width();
    // A width of 320 gives int(320 / 78) = 4 columns. The lower bound of 1 keeps the divisions
    // below from dividing by zero in a very narrow view.
    int const columns = std::max(1, int(width / kCell));
    std::size_t i = 0;
    std::string const folder = m_picker.folder();
    forEachPicture(folder, [&](std::string const& name, gfx::Picture const& picture) {
        // With 4 columns the sixth picture (i = 5) is in column 1 of row 1, at x = 2 + 78 = 80 and
        // y = 4 + 78 = 82. Since i counts decoded pictures alone, a file that fails to decode
        // leaves no hole.
        double const x = 2 + double(i % std::size_t(columns)) * kCell, y = 4 + double(i / std::size_t(columns)) * kCell;
        auto b = ui::make<ui::Button>(ui::Rect { x, y, kThumb, kThumb }, ui::Button::Type::Custom);
        b->setName(name);
        b->setAccessibilityLabel(name);
        b->setImage(gfx::toImage(gfx::scaledUpright(picture, int(kThumb))));
        // The button keeps the file's path rather than the decoded picture, so full-size images do
        // not stay in memory behind the thumbnails; pick decodes the chosen one again.
        b->addTarget(this, [this, path = folder + "/" + name](ui::Control&) { m_picker.pick(path); }, ui::TouchUpInside);
        grid->addSubview(b);
        ++i;
    });
    // Adding columns - 1 rounds the row count up: 9 pictures in 4 columns give (9 + 3) / 4 = 3
    // rows and a height of 4 + 3 * 78 = 238. An empty folder gives no rows and a height of 4.
    grid->setContentSize({ width, 4 + double((i + std::size_t(columns) - 1) / std::size_t(columns)) * kCell });
    setView(grid);
}

// The camera's screen: the live picture, refreshed ten times a second while shown, over a shutter button.
class CameraScreen : public ui::ViewController {
public:
    explicit CameraScreen(ImagePicker& picker) : m_picker(picker)
    {
        navigationItem().setRightBarButtonItem(cancelItem(picker));
    }
    // The timer's action holds a bare `this`, so the timer must end with the screen even if
    // viewDidDisappear has not run.
    ~CameraScreen() override { fnd::invalidate(m_refresh); }
    char const* className() const override { return "CameraScreen"; }

    void loadView() override
    {
        auto root = ui::make<ui::View>(ui::Screen::main().bounds());
        root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->setBackgroundColor(ui::Color::blackColor());
        ui::Rect const b = root->bounds();
        // The bottom strip is kept free for the shutter. In a view 480 high the preview takes 416,
        // the button spans 428 to 468, and the message is centred at 208, the middle of the
        // preview.
        m_preview = ui::make<ui::ImageView>(ui::Rect { 0, 0, b.width(), b.height() - kShutterStrip });
        m_preview->setName("cameraPreview");
        m_preview->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        m_preview->setContentMode(ui::ContentMode::ScaleAspectFit);
        root->addSubview(m_preview);
        m_shutter = ui::make<ui::Button>(ui::Rect { (b.width() - 120) / 2, b.height() - kShutterStrip + 12, 120, 40 },
                                         ui::Button::Type::System);
        m_shutter->setName("pickerShutterButton");
        m_shutter->setTitle(fnd::localized("Take Photo"));
        m_shutter->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin);
        // There is nothing to take until the first frame has arrived; refresh enables the button
        // then.
        m_shutter->setEnabled(false);
        m_shutter->addTarget(this, [this](ui::Control&) { shutter(); }, ui::TouchUpInside);
        root->addSubview(m_shutter);
        m_message = ui::make<ui::Label>(ui::Rect { 10, (b.height() - kShutterStrip) / 2 - 20, b.width() - 20, 40 });
        m_message->setName("cameraMessage");
        m_message->setTextColor(ui::Color::whiteColor());
        m_message->setTextAlignment(ui::TextAlignment::Center);
        m_message->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
        root->addSubview(m_message);
        setView(root);
    }

    // Opens the camera on each appearance, since viewDidDisappear lets it go. If that fails, the
    // reason is shown over the black preview and no timer is started.
    void viewWillAppear(bool animated) override
    {
        ui::ViewController::viewWillAppear(animated);
        std::string error;
        m_camera = CameraSource::open(CameraSource::device(), &error);
        m_message->setText(m_camera ? std::string() : error);
        if (m_camera)
            m_refresh = fnd::Timer::scheduled(0.1, true, [this](fnd::Timer&) { refresh(); });
    }

    void viewDidDisappear(bool animated) override
    {
        ui::ViewController::viewDidDisappear(animated);
        // The polling stops before the camera is released, so other programs can use the device
        // while this screen is hidden.
        fnd::invalidate(m_refresh);
        m_camera.reset();
    }

private:
    static constexpr double kShutterStrip = 64;

    void refresh()
    {
        auto frame = m_camera ? m_camera->latestFrame() : nullptr;
        // Comparing the pointers is enough to spot a repeated frame: m_shown keeps the old frame
        // alive, so a new one cannot have its address. Repeats are skipped to save converting the
        // image again.
        if (!frame || frame == m_shown)
            return;
        m_shown = frame;
        m_preview->setImage(gfx::toImage(*frame));
        m_shutter->setEnabled(true);
    }

    // Hands over the frame on display rather than asking for a newer one, so the person gets the
    // picture they saw.
    void shutter()
    {
        if (m_shown)
            m_picker.take(*m_shown);
    }

    ImagePicker& m_picker;   // owns this screen
    std::unique_ptr<CameraSource> m_camera;
    std::shared_ptr<fnd::Timer> m_refresh;
    std::shared_ptr<gfx::Picture const> m_shown;
    std::shared_ptr<ui::ImageView> m_preview;
    std::shared_ptr<ui::Button> m_shutter;
    std::shared_ptr<ui::Label> m_message;
};

}

// The folder is settled here, before the screen is made. The screens merely store the reference to
// the picker at this point; the grid asks for the folder later, in loadView.
ImagePicker::ImagePicker(Source source) : m_source(source), m_folder(picturesFolder())
{
    if (source == Source::Camera)
        setViewControllers({ std::make_shared<CameraScreen>(*this) });
    else
        setViewControllers({ std::make_shared<PictureGrid>(*this) });
}

void ImagePicker::take(gfx::Picture const& picture)
{
    if (m_delegate)
        m_delegate->imagePickerDidFinishPicking(*this, picture);
}

// False means the file could not be decoded, for instance because it was removed after the grid
// was built. The delegate then hears nothing and the picker stays as it was. True says the picture
// was read, even with no delegate to receive it.
bool ImagePicker::pick(std::string const& path)
{
    auto picture = gfx::decodePicture(path);
    if (!picture)
        return false;
    if (m_delegate)
        m_delegate->imagePickerDidFinishPicking(*this, *picture);
    return true;
}

void ImagePicker::cancel()
{
    if (m_delegate)
        m_delegate->imagePickerDidCancel(*this);
}

}
