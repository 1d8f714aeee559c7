/*
 * Exercises the photo tab of the bookmark editor together with its picture picker and the pan and
 * zoom view that shows the picture. The fixture prepares a folder of pictures, points the picker
 * at it through the environment and puts a tab in a window; tests then call button methods or
 * touch named views and let the main loop run before checking. A pick travels from the picker into
 * the tab's imageArray, from there into a PhotoPanView, and on Done into a PNG that the bookmark
 * names. Separate tests check the view's geometry with plain numbers, without the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "MainScreenFixture.h"
#include "VORNMurmurcase/bookmarks/AddBookmark/BookmarkAddPhotoControllerViewController.h"
#include "VORNMurmurcase/bookmarks/BookmarkTabsController/BookmarkTabsController.h"
#include "VORNMurmurcase/bookmarks/PhotoPanView/PhotoPanView.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "foundation/FileManager.h"
#include "foundation/RunLoop.h"
#include "graphics/Renderer.h"
#include "services/ImagePicker.h"
#include "support/ScopedEnv.h"
#include "ui/Window.h"

namespace {

using Tab = BookmarkAddPhotoControllerViewController;

// No camera, and a pictures folder: "a-side.jpg" stored 64 x 32, red left and blue right, tagged to be turned right; "b-big.png"
// 2000 x 1000; and files that are no picture.
class PhotoTab : public MainScreenTest {
protected:
    // The two environment settings are built from m_pictures, so that member has to stay declared
    // before them: members are initialised in the order of declaration, whatever the order of this
    // list.
    PhotoTab()
        : m_photos("MURMURCASE_PHOTOS", m_pictures.path().c_str()),
          m_noCamera("MURMURCASE_CAMERA", m_pictures.file("no-camera").c_str())
    {
        std::string const jpeg = m_pictures.file("a-side.jpg");
        // Needs ffmpeg and exiftool on the path. The steps are joined by &&, so a failure in one
        // of them skips the rest and gives a non-zero status.
        std::string const make =
            "ffmpeg -v error -f lavfi -i 'color=red:s=32x32[a];color=blue:s=32x32[b];[a][b]hstack' -frames:v 1 "
            "-q:v 2 -y '" + jpeg + "' && exiftool -q -overwrite_original -Orientation=6 -n '" + jpeg + "' && "
            "ffmpeg -v error -f lavfi -i color=green:s=2000x1000 -frames:v 1 -y '" + m_pictures.file("b-big.png") + "'";
        // A constructor cannot use the ASSERT macros, so a failed command is reported here but the
        // test body still runs.
        EXPECT_EQ(std::system(make.c_str()), 0);
        m_pictures.write("c-notes.txt", "not a picture");
        // The explicit length keeps the eight bytes as they are. The name ends in .jpg, so a
        // listing that went by the extension alone would include this file.
        m_pictures.write("d-broken.jpg", std::string("\xff\xd8\xff\xe0 cut", 8));
        window = std::make_shared<ui::Window>();
    }
    // Releases the fixture's hold on the window before nav, the environment settings and the base
    // class are torn down.
    ~PhotoTab() override { window.reset(); }

    // The tab in a navigation controller in the window, shown.
    std::shared_ptr<Tab> show(std::shared_ptr<Tab> tab)
    {
        // Replaces the navigation controller of an earlier call, so picker() afterwards looks at
        // the tab shown last.
        nav = std::make_shared<ui::NavigationController>(tab);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        fnd::RunLoop::main().runFor(0.5);
        return tab;
    }

    // Null when nothing is presented and also when something other than a picker is, which lets
    // tests use it to check that the picker has closed.
    svc::ImagePicker* picker() { return dynamic_cast<svc::ImagePicker*>(nav->presentedViewController()); }

    // Taps the view named `name` in the window as a person does.
    void tap(std::string const& name)
    {
        auto* v = window->viewNamed(name);
        ASSERT_NE(v, nullptr) << name;
        // The centre of the view in window coordinates, which is what a null target means to
        // convertPoint. The touch goes to the window, so whatever lies on top at that point
        // receives it.
        ui::Point at = v->convertPoint({ v->bounds().width() / 2, v->bounds().height() / 2 }, nullptr);
        window->touchDown(at);
        window->touchUp(at);
        fnd::RunLoop::main().runFor(0.5);
    }

    PhotoPanView* topPhotoView(Tab& tab)
    {
        // The last subview is the one drawn on top. The result is null when the tab has no
        // subviews or the last one is not a photo view.
        auto const& views = tab.view()->subviews();
        return views.empty() ? nullptr : dynamic_cast<PhotoPanView*>(views.back().get());
    }

    testing_support::TempDir m_pictures;
    ScopedEnv m_photos;
    ScopedEnv m_noCamera;   // a device file that is not there: no camera
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> nav;
};

int red(gfx::Picture const& p, int x, int y)
{
    // Pixels are stored row by row with red in bits 16 to 23. In a picture 32 wide, (16, 8) is
    // element 8 * 32 + 16 = 272. The coordinates are not checked, so callers must stay inside the
    // picture.
    return int((p.argb[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] >> 16) & 0xff);
}

}

TEST_F(PhotoTab, PickerListsThePicturesByNameAndTheTabHoldsThePickUpright)
{
    EXPECT_EQ(svc::ImagePicker::picturesFolder(), m_pictures.path());
    EXPECT_EQ(svc::ImagePicker::pictureFiles(m_pictures.path()),
              (std::vector<std::string> { m_pictures.file("a-side.jpg"), m_pictures.file("b-big.png") }))
        << "files that do not decode are not listed";
    EXPECT_FALSE(svc::ImagePicker::isSourceTypeAvailable(svc::ImagePicker::Source::Camera));

    auto tab = show(std::make_shared<Tab>());
    EXPECT_FALSE(tab->trashItem()->isEnabled());
    EXPECT_FALSE(tab->cameraItem()->isEnabled()) << "no camera on the desktop";
    EXPECT_TRUE(tab->isPhotoUnchanged()) << "no picture, none at the start";
    tab->selectPhotoButton();
    fnd::RunLoop::main().runFor(0.5);
    ASSERT_NE(picker(), nullptr);
    EXPECT_EQ(window->viewNamed("c-notes.txt"), nullptr);
    tap("a-side.jpg");
    EXPECT_EQ(picker(), nullptr) << "the pick closes the picker";
    ASSERT_EQ(tab->imageArray.size(), 1u);
    auto const& held = *tab->imageArray[0];
    // The stored 64 x 32 has become 32 x 64: a quarter turn to the right takes the red left half
    // to the top, rows 0 to 31, and the blue half to rows 32 to 63. The samples at rows 8 and 56
    // lie well inside the halves, and the loose limits allow for JPEG loss.
    ASSERT_EQ(held.width, 32);
    ASSERT_EQ(held.height, 64);
    EXPECT_GT(red(held, 16, 8), 200) << "the stored left side is the top";
    EXPECT_LT(red(held, 16, 56), 60);
    EXPECT_TRUE(tab->trashItem()->isEnabled());
    EXPECT_TRUE(tab->hasPhoto());
    EXPECT_FALSE(tab->isPhotoUnchanged());
    auto* shown = topPhotoView(*tab);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->scrollDragEnabled());
    EXPECT_TRUE(shown->scrollBounceEnabled());

    // A cancelled pick keeps the picture; a second pick replaces it.
    tab->selectPhotoButton();
    fnd::RunLoop::main().runFor(0.5);
    tap("pickerCancelButton");
    EXPECT_EQ(picker(), nullptr);
    ASSERT_EQ(tab->imageArray.size(), 1u);
    EXPECT_EQ(tab->imageArray[0]->width, 32);
    tab->selectPhotoButton();
    fnd::RunLoop::main().runFor(0.5);
    tap("b-big.png");
    ASSERT_EQ(tab->imageArray.size(), 1u);
    // 2000 x 1000 is held at 0.64 of its size, 1280 x 640, so the 2 to 1 shape is kept. The size
    // of 1 for imageArray shows that the second pick replaced the first instead of joining it.
    EXPECT_EQ(tab->imageArray[0]->width, 1280);
    EXPECT_EQ(tab->imageArray[0]->height, 640);

    // Written as PNG, read back at its size.
    std::string const png = m_pictures.file("written.png");
    ASSERT_TRUE(tab->writePhotoPng(png));
    auto back = gfx::decodePicture(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 1280);

    tab->trashButton();
    EXPECT_TRUE(tab->imageArray.empty());
    EXPECT_FALSE(tab->hasPhoto());
    EXPECT_FALSE(tab->trashItem()->isEnabled());
    // With no picture held there is nothing to write, and the call reports that by returning
    // false.
    EXPECT_FALSE(tab->writePhotoPng(m_pictures.file("none.png")));
}

TEST_F(PhotoTab, OpenedWithTheBookmarksPictureOrNone)
{
    // An empty picture passed in must behave like the constructor without arguments: nothing held,
    // no photo view, and an unchanged state because none was there at the start.
    auto none = show(std::make_shared<Tab>(Tab::Picture()));
    EXPECT_TRUE(none->imageArray.empty());
    EXPECT_FALSE(none->trashItem()->isEnabled());
    EXPECT_EQ(topPhotoView(*none), nullptr) << "nothing shown";
    EXPECT_TRUE(none->isPhotoUnchanged());

    // The pixel vector must hold width times height elements, here 40 * 20 = 800.
    auto picture = std::make_shared<gfx::Picture const>(gfx::Picture { 40, 20, std::vector<std::uint32_t>(800, 0xff00ff00u) });
    auto tab = show(std::make_shared<Tab>(picture));
    EXPECT_FALSE(tab->isLanchedWithImage) << "shown once";
    EXPECT_TRUE(tab->trashItem()->isEnabled());
    ASSERT_NE(topPhotoView(*tab), nullptr);
    EXPECT_TRUE(tab->isPhotoUnchanged());

    // Turned: a new photo view of the new size on top, the picture fitted into it.
    auto* before = topPhotoView(*tab);
    ui::TransitionCoordinator turn(0);
    // At 480 x 30 the 40 x 20 picture fits as it is and keeps its height of 20. At 480 x 10,
    // further down, the height is the tighter side: the factor is 10 / 20 = 0.5, which gives 20 x
    // 10.
    tab->viewWillTransitionToSize({ 480, 30 }, turn);
    auto* after = topPhotoView(*tab);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->frame().width(), 480);
    ASSERT_NE(after->contentView(), nullptr);
    EXPECT_EQ(after->contentView()->frame().height(), 20) << "never enlarged";
    tab->viewWillTransitionToSize({ 480, 10 }, turn);
    EXPECT_EQ(topPhotoView(*tab)->contentView()->frame().width(), 20) << "shrunk to the height";

    tab->trashButton();
    // Unchanged is judged against the start. This tab opened with a picture, so having none now is
    // a change, while the tab that opened empty counted as unchanged with none.
    EXPECT_FALSE(tab->isPhotoUnchanged()) << "removed";
}

TEST(PhotoPanView, ContentGeometry)
{
    struct Case {
        double w, h;          // the content
        double shownW, shownH;
        double offsetX;
    };
    // A 320 x 400 view.
    Case const cases[] = {
        { 100, 50, 100, 50, -110 },     // smaller: kept, centred by a negative offset
        { 640, 400, 320, 200, 0 },      // wider: shrunk to the width
        { 320, 800, 160, 400, -80 },    // taller: shrunk to the height
        { 320, 400, 320, 400, 0 },      // exactly the view
    };
    for (auto const& c : cases) {
        PhotoPanView pan({ 0, 0, 320, 400 });
        auto content = ui::make<ui::View>(ui::Rect { 0, 0, c.w, c.h });
        pan.setContentView(content);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_DOUBLE_EQ(content->frame().width(), c.shownW);
        EXPECT_DOUBLE_EQ(content->frame().height(), c.shownH);
        EXPECT_DOUBLE_EQ(pan.containerView()->frame().width(), c.shownW);
        EXPECT_DOUBLE_EQ(pan.scrollView()->contentOffset().x, c.offsetX);
        EXPECT_DOUBLE_EQ(pan.scrollView()->contentSize().width, c.shownW);
        // Negative when the content is narrower than the view: 100 - 320 = -220 for the first
        // case, and 0 once the full width is filled.
        EXPECT_EQ(pan.maximumXOffset(), long(c.shownW - 320));
        EXPECT_EQ(content->superview(), pan.containerView());
    }
    PhotoPanView pan({ 0, 0, 320, 400 });
    // The test keeps its own reference to the first content, so it can still ask for its superview
    // after the second content has taken its place.
    auto first = ui::make<ui::View>(ui::Rect { 0, 0, 10, 10 });
    pan.setContentView(first);
    pan.setContentView(ui::make<ui::View>(ui::Rect { 0, 0, 20, 20 }));
    EXPECT_EQ(first->superview(), nullptr) << "the previous content goes";
    // Dragging is off for a view made on its own, whereas the photo view that the tab shows has it
    // on.
    EXPECT_FALSE(pan.scrollDragEnabled());
    EXPECT_FALSE(pan.scrollView()->isScrollEnabled());
}

// From the main screen: the row's add-photo kind opens the Photo tab; the picked picture is written as the new
// bookmark's PNG in the data folder and the bookmark names it.
TEST_F(PhotoTab, DoneOnTheMainScreenWritesThePhotoAndTheBookmarkNamesIt)
{
    writeWav("a.wav", 20000);
    auto& s = make();
    auto mainNav = std::make_shared<ui::NavigationController>(m_screen);
    window->setRootViewController(mainNav);
    window->makeKeyAndVisible();
    fnd::FileManager::createDirectory(docs() + "/Bookmarks");
    std::string const file = docs() + "/Bookmarks/a.wav.bm";
    // The 5000 is the position the bookmark gets and is checked in the saved list below. The last
    // argument selects the tab, and index 1 is the one holding the photo controller.
    s.startBookmarksTabs(20000, 5000, file, 1);
    fnd::RunLoop::main().runFor(0.5);
    auto editor = s.bookmarksTabBarController.lock();
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->viewControllers().size(), 3u);
    EXPECT_EQ(editor->selectedIndex(), 1u);
    auto* photoNav = dynamic_cast<ui::NavigationController*>(editor->viewControllers()[1].get());
    ASSERT_NE(photoNav, nullptr);
    auto* photo = dynamic_cast<Tab*>(photoNav->topViewController());
    ASSERT_NE(photo, nullptr);
    photo->selectPhotoButton();
    fnd::RunLoop::main().runFor(0.5);
    // The picker is presented by the tab's own navigation controller. The fixture's nav is not set
    // in this test, so picker() cannot be used here.
    ASSERT_NE(photoNav->presentedViewController(), nullptr);
    tap("a-side.jpg");
    ASSERT_EQ(photo->imageArray.size(), 1u);
    photo->donButton();
    fnd::RunLoop::main().runFor(0.5);

    // The local editor pointer still holds the controller, so this passes because the screen has
    // let go of its own reference, not because the editor was destroyed.
    EXPECT_TRUE(s.bookmarksTabBarController.expired());
    // Read again from the file, so the checks below concern what was saved and not what the screen
    // has in memory.
    Bookmarks list(file);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.get_bookmark(0).position, 5000);
    ASSERT_EQ(list.get_bookmark(0).photoPaths.size(), 1u);
    auto const name = Bookmarks::StringWToNSString(list.get_bookmark(0).photoPaths[0]);
    EXPECT_EQ(name.substr(name.size() - 4), ".png") << name;
    // The bookmark stores a bare file name, and the picture itself lies in the Data folder beside
    // the bookmark files.
    auto written = gfx::decodePicture(docs() + "/Bookmarks/Data/" + name);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->width, 32);
    EXPECT_EQ(written->height, 64);
    EXPECT_GT(red(*written, 16, 8), 200) << "written upright";
}

// A picture that had to shrink gets a zoom view over the photo view: its shorter side first fills the view, then the
// spring ends on the whole picture, centred; a pinch goes up to full size and no further.
TEST(PhotoPanView, ALargerPictureZoomsFromFittedToFullSize)
{
    // Passing true puts the main loop on a manual clock, so the spring advances only when runFor
    // is called below.
    fnd::RunLoop::resetMainForTesting(true);
    struct Case {
        int w, h;               // the picture in a 320 x 400 view
        double startX;          // the photo view's offset
        ui::Rect firstStep;     // the picture after the first zoom step
        double fit;
        ui::Rect fitted;        // at the end of the spring
    };
    // For 960 x 1280 the width allows 320 / 960 = 0.333 and the height 400 / 1280 = 0.3125. The
    // smaller is the fit, 300 x 400 with 10 free on each side. The first step uses the larger one
    // and is 320 x 426.7, taller than the view. For 1280 x 960 the fit is 0.25, 320 x 240 with 80
    // above and below, and the first step is 533.3 x 400.
    Case const cases[] = {
        { 960, 1280, -10, { 0, 0, 320, 1280.0 / 3 }, 0.3125, { 10, 0, 300, 400 } },   // taller: fills the width first
        { 1280, 960, 0, { 0, 0, 1280.0 * 400 / 960, 400 }, 0.25, { 0, 80, 320, 240 } },   // wider: the height
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        PhotoPanView pan({ 0, 0, 320, 400 });
        pan.setImage(gfx::toImage(gfx::Picture { c.w, c.h, std::vector<std::uint32_t>(std::size_t(c.w * c.h), 0xff808080u) }));
        auto* zoom = pan.zoomScrollView();
        ASSERT_NE(zoom, nullptr);
        EXPECT_EQ(zoom->superview(), &pan);
        EXPECT_EQ(pan.subviews().back().get(), zoom) << "on top";
        EXPECT_TRUE(nearlyEqual(zoom->frame(), { 0, 0, 320, 400 }));
        // The zoom starts from where the photo view had the shrunken picture: 300 wide in 320 is
        // an offset of -10, and 320 wide is 0.
        EXPECT_EQ(zoom->startOffset(), (ui::Point { c.startX, 0 }));
        EXPECT_TRUE(nearlyEqual(zoom->motionFrame(), c.firstStep));
        EXPECT_DOUBLE_EQ(zoom->minimumZoomScale(), c.fit);
        EXPECT_DOUBLE_EQ(zoom->maximumZoomScale(), 1);
        // The scale and the image view's frame already have their final values before the loop
        // runs; motionFrame is what tells where the spring begins.
        EXPECT_DOUBLE_EQ(zoom->zoomScale(), c.fit);
        EXPECT_TRUE(nearlyEqual(zoom->imageView()->frame(), c.fitted));
        EXPECT_EQ(zoom->contentOffset(), (ui::Point { 0, 0 }));
        EXPECT_FALSE(zoom->allowCentering());
        fnd::RunLoop::main().runFor(0.41);
        EXPECT_TRUE(zoom->allowCentering()) << "set when the spring has ended";

        // Ten times the fit would be 3.125 or 2.5, so both cases run into the limit of 1. The
        // offset must then lie within the scrollable range, or empty space would show beside the
        // picture.
        zoom->zoomBy(10, { 160, 200 });
        EXPECT_DOUBLE_EQ(zoom->zoomScale(), 1) << "full size at most";
        EXPECT_TRUE(nearlyEqual(zoom->imageView()->frame(), { 0, 0, double(c.w), double(c.h) }));
        ui::Point o = zoom->contentOffset(), m = zoom->maximumContentOffset();
        EXPECT_TRUE(o.x >= 0 && o.x <= m.x && o.y >= 0 && o.y <= m.y) << o.x << "," << o.y;
        // A hundredth of full size is below the fit, so the scale stops at the fit and the picture
        // returns to its centred frame.
        zoom->zoomBy(0.01, { 160, 200 });
        EXPECT_DOUBLE_EQ(zoom->zoomScale(), c.fit);
        EXPECT_TRUE(nearlyEqual(zoom->imageView()->frame(), c.fitted)) << "centred again";
    }
    // Pictures that fit get none.
    for (int side : { 100, 320 }) {
        // A side of 320 is the edge case: exactly as wide as the view is not too large. The
        // picture goes in through the constructor here, where the cases above use setImage.
        PhotoPanView pan({ 0, 0, 320, 400 }, gfx::toImage(gfx::Picture { side, side, std::vector<std::uint32_t>(std::size_t(side * side)) }));
        EXPECT_EQ(pan.zoomScrollView(), nullptr) << side;
    }
}

TEST_F(PhotoTab, ThePickerTakesTheTabsBarsInEachLook)
{
    // skin_number is shared by the whole program, so its value is kept here and put back after the
    // loop.
    std::int32_t const kept = skin_number;
    for (std::int32_t skin : { 0, 1 }) {
        SCOPED_TRACE(skin);
        // Set before the tab is made, so that the tab and its navigation bar are built under this
        // look.
        skin_number = skin;
        auto tab = show(std::make_shared<Tab>());
        auto const style = skin ? ui::BarStyle::Black : ui::BarStyle::Default;
        EXPECT_EQ(nav->navigationBar().barStyle(), style);
        tab->selectPhotoButton();
        fnd::RunLoop::main().runFor(0.5);
        ASSERT_NE(picker(), nullptr);
        EXPECT_EQ(picker()->navigationBar().barStyle(), style);
        EXPECT_FALSE(picker()->navigationBar().isTranslucent());
        EXPECT_EQ(picker()->navigationBar().tintColor(), ui::Color::grayColor());
        EXPECT_EQ(picker()->modalPresentationStyle(), ui::ModalPresentationStyle::CurrentContext);
        auto* cancel = window->viewNamed("pickerCancelButton");
        ASSERT_NE(cancel, nullptr);
        EXPECT_TRUE(cancel->isDescendantOf(&picker()->navigationBar())) << "Cancel sits in the picker's bar";
        auto* thumb = window->viewNamed("a-side.jpg");
        ASSERT_NE(thumb, nullptr);
        // The thumbnail's origin in window coordinates. Behind an opaque bar, a grid starting
        // higher would have its first row hidden.
        EXPECT_GE(thumb->convertPoint({ 0, 0 }, nullptr).y, 64) << "the grid starts below the bar";
        tap("pickerCancelButton");
        EXPECT_EQ(picker(), nullptr);
    }
    skin_number = kept;
}

// Under the app's look (the main screen's appearance), drawn: the tab's image items take the bar's grey tint, its
// back picture keeps its own colours, and the titles of the tab's and the picker's bars the look's button colour.
TEST_F(PhotoTab, TheBarsImagesDrawInTheirGreyTintAndTitlesInTheLooksColour)
{
    // The strongest colour (largest spread of red, green and blue) among the view's pixels that differ from the
    // bar's background at its top left corner; -1 when nothing is drawn there.
    auto spread = [this](gfx::Surface const& shot, std::string const& name) {
        auto* v = window->viewNamed(name);
        EXPECT_NE(v, nullptr) << name;
        // Checked by hand because the lambda returns a value, which rules out the ASSERT macros.
        // The -1 also makes the caller's lower limits fail.
        if (!v)
            return -1;
        ui::Point const origin = v->convertPoint({ 0, 0 }, nullptr);
        // The surface is rendered at scale 1, so window points serve directly as pixel positions.
        // The corner must be free of the image itself, or the real background would be counted as
        // drawn.
        gfx::Pixel const background = shot.pixel(int(origin.x), int(origin.y));
        int most = -1;
        for (int y = int(origin.y); y < int(origin.y + v->bounds().height()); ++y)
            for (int x = int(origin.x); x < int(origin.x + v->bounds().width()); ++x) {
                gfx::Pixel const p = shot.pixel(x, y);
                if (p == background)
                    continue;
                // Grey has equal parts, so (128, 128, 128) gives 0, while a strong colour such as
                // (0, 100, 250) gives 250.
                most = std::max(most, std::max({ p.red, p.green, p.blue }) - std::min({ p.red, p.green, p.blue }));
            }
        return most;
    };
    auto& screen = make();
    std::int32_t const kept = skin_number;
    for (std::int32_t skin : { 0, 1 }) {
        SCOPED_TRACE(skin);
        skin_number = skin;
        // Called in each round, after the skin has changed and before the tab's bars are made.
        screen.setCommonAppearances();
        auto tab = show(std::make_shared<Tab>());
        gfx::Surface const bars = gfx::Renderer::render(*window, 1);
        EXPECT_TRUE(tab->navigationItem().rightBarButtonItems()[3]->image().size().width > 0) << "the library picture";
        for (char const* grey : { "photoLibraryButton", "photoTrashButton" }) {
            int const most = spread(bars, grey);
            // Without this lower limit a button that drew nothing would pass as grey, since its -1
            // is also below 12. The 12 leaves room for small differences between the colour parts.
            EXPECT_GE(most, 0) << grey << " drawn";
            EXPECT_LE(most, 12) << grey << " in grey";
        }
        EXPECT_GE(spread(bars, "photoDoneButton"), 100) << "Done in the look's colour";
        EXPECT_GE(spread(bars, "photoBackButton"), 100) << "the back picture in its own colours";
        tap("photoLibraryButton");
        ASSERT_NE(picker(), nullptr);
        gfx::Surface const picking = gfx::Renderer::render(*window, 1);
        EXPECT_GE(spread(picking, "pickerCancelButton"), 100) << "Cancel in the look's colour";
        tap("pickerCancelButton");
    }
    skin_number = kept;
}

// The editor with the real photo tab: a tab button pressed while the picker is up only closes the picker.
TEST_F(PhotoTab, ATabPressedWhileThePickerIsUpOnlyClosesIt)
{
    auto photo = std::make_shared<Tab>();
    auto photoNav = std::make_shared<ui::NavigationController>(photo);
    auto tabs = std::make_shared<BookmarkTabsController>();
    tabs->setViewControllers({ std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>()),
                               photoNav,
                               std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>()) });
    nav = std::make_shared<ui::NavigationController>(tabs);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    fnd::RunLoop::main().runFor(0.5);
    // The tab buttons are found by tag, 1000 plus the tab's index.
    auto button = [&](std::int64_t i) { return tabs->tabButtonsContainer()->viewWithTagAs<ui::Button>(1000 + i); };
    tabs->tabButtonPressed(*button(1));
    fnd::RunLoop::main().runFor(0.5);
    ASSERT_EQ(tabs->selectedIndex(), 1u);
    photo->selectPhotoButton();
    fnd::RunLoop::main().runFor(0.5);
    // nav is the outer controller here and holds the whole editor, so the picker has to be looked
    // for on photoNav.
    ASSERT_NE(photoNav->presentedViewController(), nullptr) << "the tab's navigation controller presents the picker";
    tabs->tabButtonPressed(*button(2));
    fnd::RunLoop::main().runFor(0.5);
    EXPECT_EQ(photoNav->presentedViewController(), nullptr);
    EXPECT_EQ(tabs->selectedIndex(), 1u) << "the tab stays";
    EXPECT_TRUE(photo->imageArray.empty());
    // The same button again: the first press was used up by closing the picker, so this one shows
    // that it does select otherwise.
    tabs->tabButtonPressed(*button(2));
    fnd::RunLoop::main().runFor(0.5);
    EXPECT_EQ(tabs->selectedIndex(), 2u) << "with the picker closed the press selects";
}

// A generated red picture stands in for the webcam: the shutter gives the frame on screen; the picker is presented
// on the phone and shown in a popover at the tab's top left on the tablet, and goes when the picture is taken.
TEST_F(PhotoTab, TheCameraTakesAPictureOnThePhoneAndInAPopoverOnTheTablet)
{
    // Replaces the fixture's missing device for the length of this test.
    ScopedEnv camera("MURMURCASE_CAMERA", "lavfi:color=0xff0000:s=64x48,format=yuvj420p");
    for (bool pad : { false, true }) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        ui::Device::configure(pad ? ui::DeviceModel::Pad768x1024 : ui::DeviceModel::Phone320x480);
        // A new window for each device, made after configure so that it belongs to the model just
        // set.
        window = std::make_shared<ui::Window>();
        auto tab = show(std::make_shared<Tab>());
        EXPECT_TRUE(tab->cameraItem()->isEnabled());
        tab->cameraButton();
        fnd::RunLoop::main().runFor(0.5);
        auto* popover = tab->cameraPopover();
        // The tablet's picker sits inside the popover and the phone's is presented by nav. A
        // missing popover gives null, which the ASSERT below catches.
        auto* shown = pad ? (popover ? popover->contentViewController() : nullptr) : nav->presentedViewController();
        auto* taking = dynamic_cast<svc::ImagePicker*>(shown);
        ASSERT_NE(taking, nullptr);
        EXPECT_EQ(taking->sourceType(), svc::ImagePicker::Source::Camera);
        if (pad) {
            EXPECT_TRUE(popover->isPopoverVisible());
            EXPECT_EQ(nav->presentedViewController(), nullptr) << "not presented on the tablet";
            EXPECT_EQ(taking->modalPresentationStyle(), ui::ModalPresentationStyle::Popover);
        }
        auto* shutter = dynamic_cast<ui::Button*>(window->viewNamed("pickerShutterButton"));
        ASSERT_NE(shutter, nullptr);
        // Frames come from outside the main loop and need real time, which the sleep gives, while
        // runFor lets the loop handle what has arrived. The wait ends as soon as the shutter is
        // enabled and gives up after 100 rounds, at least 2 seconds of sleep.
        for (int i = 0; i < 100 && !shutter->isEnabled(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            fnd::RunLoop::main().runFor(0.1);
        }
        ASSERT_TRUE(shutter->isEnabled()) << "no frame arrived";
        tap("pickerShutterButton");
        ASSERT_EQ(tab->imageArray.size(), 1u);
        EXPECT_EQ(tab->imageArray[0]->width, 64);
        EXPECT_EQ(tab->imageArray[0]->height, 48);
        EXPECT_GT(red(*tab->imageArray[0], 5, 5), 200);
        EXPECT_TRUE(tab->trashItem()->isEnabled());
        EXPECT_EQ(nav->presentedViewController(), nullptr);
        EXPECT_EQ(tab->cameraPopover(), nullptr) << "the popover closes with the picture taken";
    }
    // The device model is global, so the phone is set again after the tablet round.
    ui::Device::configure(ui::DeviceModel::Phone320x480);
}
