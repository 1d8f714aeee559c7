#include "services/ImagePicker.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "foundation/Locale.h"
#include "foundation/Locations.h"
#include "foundation/UserDefaults.h"
#include "ui/Control.h"
#include "ui/Bars.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

namespace svc {

namespace {

constexpr double kCell = 78, kThumb = 74;

}

bool ImagePicker::isSourceTypeAvailable(Source source)
{
    return source == Source::PhotoLibrary;
}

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
    std::error_code ec;
    for (auto const& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) && entry.path().filename().string()[0] != '.')
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (auto const& name : names)
        if (auto picture = gfx::decodePicture(folder + "/" + name))
            f(name, *picture);
}

}

std::vector<std::string> ImagePicker::pictureFiles(std::string const& folder)
{
    std::vector<std::string> files;
    forEachPicture(folder, [&](std::string const& name, gfx::Picture const&) { files.push_back(folder + "/" + name); });
    return files;
}

namespace {

// The picker's one screen: the grid of thumbnails.
class PictureGrid : public ui::ViewController {
public:
    explicit PictureGrid(ImagePicker& picker) : m_picker(picker)
    {
        auto cancel = std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Cancel,
                                                          [this](ui::BarButtonItem&) { m_picker.cancel(); });
        cancel->setName("pickerCancelButton");
        navigationItem().setRightBarButtonItem(cancel);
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
    int const columns = std::max(1, int(width / kCell));
    std::size_t i = 0;
    std::string const folder = m_picker.folder();
    forEachPicture(folder, [&](std::string const& name, gfx::Picture const& picture) {
        double const x = 2 + double(i % std::size_t(columns)) * kCell, y = 4 + double(i / std::size_t(columns)) * kCell;
        auto b = ui::make<ui::Button>(ui::Rect { x, y, kThumb, kThumb }, ui::Button::Type::Custom);
        b->setName(name);
        b->setAccessibilityLabel(name);
        b->setImage(gfx::toImage(gfx::scaledUpright(picture, int(kThumb))));
        b->addTarget(this, [this, path = folder + "/" + name](ui::Control&) { m_picker.pick(path); }, ui::TouchUpInside);
        grid->addSubview(b);
        ++i;
    });
    grid->setContentSize({ width, 4 + double((i + std::size_t(columns) - 1) / std::size_t(columns)) * kCell });
    setView(grid);
}

}

ImagePicker::ImagePicker() : m_folder(picturesFolder())
{
    setViewControllers({ std::make_shared<PictureGrid>(*this) });
}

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
