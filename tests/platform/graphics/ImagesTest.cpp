/*
 * Checks the image files in the bundle against the names the screens use, by decoding the PNG
 * files themselves. A fixed list of names is joined by names built from a base, a device form and
 * a skin, and each must exist at normal and at double size. Two further tests look at single
 * pixels: the light and dark drawings must really differ, and images tinted by their alpha must
 * keep see-through parts. Nothing is drawn on a screen; the bundle folder is the only input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Locations.h"
#include "graphics/Surface.h"
#include "ui/Image.h"

namespace {

// Every image name the screens load, as they spell it.
std::vector<std::string> const kNamedByScreens {
    "SliderCyan", "SliderCyan1", "SliderEmpty2", "SliderEmpty21", "SliderRed", "SliderRed1", "about_tab",
    "about_tab1", "add", "add1", "add_bookmark_ipad", "add_bookmark_ipad1", "append", "append1",
    "append_active", "append_active1", "back_image", "back_image1", "bookmark", "bookmark1",
    "bookmark_add_iphone", "bookmark_add_iphone1", "bookmark_empty", "bookmark_empty1", "bookmark_ipad",
    "bookmark_ipad1", "bookmark_ipad_empty", "bookmark_ipad_empty1", "camera_nav_bookmark", "cell_edit_times",
    "cell_edit_times1", "cell_note", "cell_note1", "cell_photo", "cell_photo1", "cell_share", "cell_share1",
    "cell_time", "cell_time1",
    "camera_nav_bookmark1", "cb_custom_off", "cb_custom_on", "check_list", "check_list1", "check_list_ipad",
    "check_list_ipad1", "checkbox_off", "checkbox_off1", "checkbox_on", "checkbox_on1", "controls_tool",
    "controls_tool1", "controls_tool_active", "delete_all", "delete_all1", "delete_midl",
    "delete_nav_bookmark", "delete_nav_bookmark1", "delete_tool", "edit", "edit1", "edit_active",
    "edit_active1", "edit_tool", "empty_tab_bookmark1", "gain_control", "gain_control1", "gain_control_face",
    "gain_control_face1", "ind_pause", "ind_pause1", "ind_pause_w", "ind_play", "ind_play_ipad1", "ind_play_w",
    "ind_record", "ind_record1", "ind_record_ipad", "ind_record_ipad1", "ind_record_pause",
    "ind_record_pause_w", "ind_record_w", "insert", "join_tool", "list_cycle", "list_one_play", "list_tab",
    "list_tab1", "main_tab", "main_tab1", "move_to_category_tool", "next", "next1", "next_ipad", "next_ipad1",
    "noConnection", "one_cycle", "one_track", "open_in_tool", "pan", "pan1", "pan_face", "pan_face1",
    "pause_ipad", "pause_ipad1", "photo_def_bookmark_ipad1", "photo_def_bookmark_iphone1",
    "photo_def_bookmark_iphone_land1", "photo_nav_bookmark", "photo_nav_bookmark1", "play_gr", "play_gr1",
    "play_gr_w", "play_ipad", "play_ipad1", "play_pause", "play_pause1", "play_pause_w", "prev", "prev1",
    "prev_ipad", "prev_ipad1", "random", "record", "record1", "record_ipad", "record_ipad1", "record_list",
    "record_list1", "record_list_ipad", "record_list_ipad1", "record_pause", "record_pause1",
    "record_pause_ipad", "record_pause_ipad1", "record_pause_w", "record_smart", "record_smart1",
    "record_smart_ipad", "record_smart_ipad1", "record_w", "send_nav", "send_tab", "send_tab1", "send_tool",
    "send_tool1", "settings", "settings1", "share", "speed05", "speed051", "speed05_ipad", "speed05_ipad1",
    "speed08", "speed1", "speed15", "speed15_ipad", "speed15_ipad1", "speed2", "speed4", "stop", "stop1",
    "stop_ipad", "stop_ipad1", "stop_send_box", "stop_send_box1", "stop_send_dropbox", "stop_send_dropbox1",
    "stop_send_evernote", "stop_send_evernote1", "stop_send_gdrive", "stop_send_gdrive1",
    "stop_send_photoalbum", "stop_send_photoalbum1", "stop_send_skydrive", "stop_send_skydrive1",
    "stop_send_soundcloud", "stop_send_soundcloud1", "stop_sending_tool", "stop_sending_tool1", "sync_nav",
    "thumb_vert", "thumb_vert1", "thumb_vert_ipad", "thumb_vert_ipad1", "thumslider", "thumslider1", "trim",
    "trim1", "voice_activation", "voice_activation1", "voice_activation_face", "voice_activation_face1",
    "volume", "volume1", "volume_face", "volume_face1",
};

// Families whose names the screens build from a base, the tablet suffix and the skin suffix.
std::vector<std::string> const kBuiltFromBase {
    "speed05", "speed08", "speed1", "speed15", "speed2", "speed4", "ind_play", "ind_pause", "ind_record",
    "ind_record_pause", "one_track", "one_cycle", "list_one_play", "list_cycle", "random", "record_smart",
};

std::string imagePath(std::string const& file)
{
    return fnd::Locations::bundle() + "/images/" + file;
}

}

TEST(Images, EveryNameTheScreensAskForIsInTheBundleAtBothDensities)
{
    // A copy, because the built names are appended to it. A name that is also in the fixed list is
    // simply checked twice.
    std::vector<std::string> names = kNamedByScreens;
    for (auto const& base : kBuiltFromBase)
        for (bool pad : { false, true })
            for (bool dark : { false, true }) {
                // The 16 bases, each with two device forms and two skins, add 64 names. Building
                // them with the function under ui::Image keeps the suffix rules out of this test.
                std::string n = ui::Image::imageName(base, pad, dark);
                // Cuts the four characters of ".png", so that both the plain and the "@2x" ending
                // can be added below.
                names.push_back(n.substr(0, n.size() - 4));
            }
    for (auto const& name : names) {
        SCOPED_TRACE(name);
        auto one = gfx::Surface::readPng(imagePath(name + ".png"));
        auto two = gfx::Surface::readPng(imagePath(name + "@2x.png"));
        // Both results are dereferenced next, so a missing file has to stop here. The test then
        // ends at the first such name, and later names wait for the next run.
        ASSERT_TRUE(one && two);
        // The ratio must be exact: an image 31 pixels wide needs a partner of 62, and 61 or 63
        // fails.
        EXPECT_EQ(two->pixelWidth(), 2 * one->pixelWidth());
        EXPECT_EQ(two->pixelHeight(), 2 * one->pixelHeight());
        // Loads the image once more through ui::Image, so the lookup by name is tested and not
        // just the file on disk.
        EXPECT_FALSE(ui::Image::named(name + ".png").isNull());
    }
}

TEST(Images, SkinsDiffer)
{
    // The dark skin's images are drawn for a black screen, the light skin's for a white one.
    for (std::string base : { "play_gr", "stop_ipad", "main_tab", "thumb_vert" }) {
        SCOPED_TRACE(base);
        auto light = gfx::Surface::readPng(imagePath(base + ".png"));
        // The dark drawing carries a 1 after the base name, as in main_tab and main_tab1.
        auto dark = gfx::Surface::readPng(imagePath(base + "1.png"));
        ASSERT_TRUE(light && dark);
        // Pixels are compared at the same position, with the light image's size as the bounds, so
        // a pair has to share its dimensions.
        int differ = 0;
        for (int y = 0; y < light->pixelHeight(); ++y)
            for (int x = 0; x < light->pixelWidth(); ++x)
                differ += light->pixel(x, y) == dark->pixel(x, y) ? 0 : 1;
        // Comparing pixels and not file bytes means that a copy saved with other PNG settings
        // still counts as the same drawing. The margin of ten keeps a few stray pixels from
        // passing as a second skin.
        EXPECT_GT(differ, 10);
    }
}

TEST(Images, FilledBarImagesKeepTheirDrawingWhenTintedAsTemplates)
{
    // A bar tints an image by its alpha alone: the pencil of the active edit button is cut out of its square.
    for (std::string name : { "edit_active", "edit_active1" }) {
        SCOPED_TRACE(name);
        auto image = gfx::Surface::readPng(imagePath(name + "@2x.png"));
        ASSERT_TRUE(image);
        int w = image->pixelWidth(), h = image->pixelHeight();
        // A point a sixth of the way in and halfway down lies to the left of the region searched
        // for the pencil, so it must be solid. In a 60 x 60 image that is (10, 30).
        EXPECT_EQ(image->pixel(w / 6, h / 2).alpha, 255) << "the square";
        int holes = 0;
        // Only the middle half in each direction is searched, which leaves out transparent corners
        // or margins around the square. Half-transparent pixels at the pencil's edge do not count
        // as holes.
        for (int y = h / 4; y < 3 * h / 4; ++y)
            for (int x = w / 4; x < 3 * w / 4; ++x)
                holes += image->pixel(x, y).alpha == 0 ? 1 : 0;
        // For 60 x 60 pixels the bound is 3600 / 40 = 90 out of the 900 searched, a tenth, so a
        // solid square or one with a few specks fails.
        EXPECT_GT(holes, w * h / 40) << "the pencil";
    }
}
