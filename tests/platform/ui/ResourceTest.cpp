/*
 * Checks what the interface takes from outside its code: images by name, fonts, text sizes and
 * colours. The fixture writes a few small image files into a temporary directory and makes that
 * the bundle, so lookups depend on nothing installed with the app. Images are cached between
 * lookups, so the cache is emptied whenever the bundle changes. The font tests compare sizes with
 * each other rather than with fixed numbers, as these depend on the installed fonts.
 */
#include "UiTest.h"

#include "foundation/Locations.h"
#include "support/TempDir.h"

using namespace ui;
using ui_test::UiTest;

namespace {

// A PNG header of the given size: enough for the size read (the renderer reads the pixels).
std::string pngHeader(unsigned w, unsigned h)
{
    std::string s = "\x89PNG\r\n\x1a\n";
    // The length is given because a plain literal would end at its first zero byte.
    s += std::string("\0\0\0\x0d", 4) + "IHDR";
    // Both numbers go out with the highest byte first, as PNG wants them: 44 becomes 00 00 00 2c.
    for (unsigned v : { w, h })
        for (int shift = 24; shift >= 0; shift -= 8)
            s += char((v >> shift) & 0xff);
    s += std::string("\x08\x06\0\0\0", 5);
    return s;
}

class UiResourceTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        dir.write("images/bookmark.png", pngHeader(44, 30));
        dir.write("images/bookmark_ipad1.png", pngHeader(66, 44));
        dir.write("images/knob@2x.png", pngHeader(60, 60));
        dir.write("images/broken.png", "not a png");
        fnd::Locations::setBundleForTesting(dir.path());
        // Emptied after the switch, so that an image found under the old bundle cannot answer for
        // the same name.
        Image::clearCacheForTesting();
    }
    void TearDown() override
    {
        fnd::Locations::setBundleForTesting("");
        // Done again on the way out, or later tests could be handed images from the temporary
        // directory.
        Image::clearCacheForTesting();
        UiTest::TearDown();
    }
    testing_support::TempDir dir;
};

}

TEST_F(UiResourceTest, ImagesByNameResolveInTheBundleAndKeepTheirNameWhenAbsent)
{
    struct Case {
        std::string name;
        bool found;
        Size size;
    };
    // The extension may be left out, and "@2x" halves the 60 pixels to 30 points. A name with a
    // directory in it is not found, even where, as with "../images/bookmark.png", the path would
    // lead to a real file.
    for (auto const& c : std::vector<Case> {
             { "bookmark.png", true, { 44, 30 } },
             { "bookmark", true, { 44, 30 } },
             { "bookmark_ipad1.png", true, { 66, 44 } },
             { "knob@2x.png", true, { 30, 30 } },
             { "record_list.png", false, {} },
             { "broken.png", false, {} },
             { "../images/bookmark.png", false, {} },
             { "images/bookmark", false, {} },
         }) {
        SCOPED_TRACE(c.name);
        Image img = Image::named(c.name);
        EXPECT_EQ(!img.isNull(), c.found);
        EXPECT_EQ(img.name(), c.name);
        EXPECT_EQ(img.size(), c.size);
        if (c.found) {
            // Searching backwards from position 0 can match only at the start, so this tests that
            // the path begins with the bundle's directory.
            EXPECT_EQ(img.path().rfind(dir.path(), 0), 0u);
        }
    }
}

TEST_F(UiResourceTest, SkinAndIdiomNames)
{
    struct Case {
        bool pad;
        bool dark;
        char const* name;
    };
    // The pad's "_ipad" comes first and the dark skin's "1" after it.
    for (auto const& c : std::vector<Case> { { false, false, "bookmark.png" },
                                             { false, true, "bookmark1.png" },
                                             { true, false, "bookmark_ipad.png" },
                                             { true, true, "bookmark_ipad1.png" } })
        EXPECT_EQ(Image::imageName("bookmark", c.pad, c.dark), c.name);
    EXPECT_EQ(Image::imageName("check_list", true), "check_list1.png");   // the configured phone
    Device::configure(DeviceModel::Pad768x1024);
    // On the pad the dark skin leads to bookmark_ipad1.png, whose header says 66 x 44.
    EXPECT_EQ(Image::forSkin("bookmark", true).size(), (Size { 66, 44 }));
}

TEST_F(UiResourceTest, TextMeasureAgreesWithLabelsAndWraps)
{
    Font f = Font::system(18);
    Size one = TextMeasure::size("Lecture 3", f);
    Size longer = TextMeasure::size("Lecture 3 and more", f);
    EXPECT_GT(one.width, 40);
    EXPECT_GT(longer.width, one.width);
    EXPECT_EQ(one.height, longer.height);
    EXPECT_GT(TextMeasure::size("Lecture 3", Font::system(27)).width, one.width);
    // Bold need only be no narrower, while the larger font above must be strictly wider.
    EXPECT_GE(TextMeasure::size("Lecture 3", Font::boldSystem(18)).width, one.width);

    // The last two arguments are the width to wrap at and the most lines, where 0 sets no limit.
    Size wrapped = TextMeasure::size("one two three four five six seven eight", f, 100, 0);
    EXPECT_LE(wrapped.width, 100);
    EXPECT_GE(wrapped.height, 3 * one.height);
    Size two = TextMeasure::size("one two three four five six seven eight", f, 100, 2);
    // The height is rounded up once for the whole text, not per line: lines of 21.4 would give 43,
    // not 44.
    EXPECT_EQ(two.height, std::ceil(2 * f.lineHeight()));

    Label label;
    label.setFont(f);
    label.setText("Lecture 3");
    // An empty size sets no limit, so the label measures its text on one line.
    EXPECT_EQ(label.sizeThatFits({}), one);
    // Monospaced digits: every digit string of one length has one width.
    Font clock = Font::monospacedDigitSystem(18);
    EXPECT_EQ(TextMeasure::width("11:11", clock), TextMeasure::width("00:00", clock));
    EXPECT_EQ(TextMeasure::size("", f), (Size { 0, 0 }));
}

TEST_F(UiResourceTest, NamedFontsMapToInstalledFamiliesAndKeepTheirNames)
{
    Font f = Font::named("ArialRoundedMTBold", 17);
    EXPECT_EQ(f.name(), "ArialRoundedMTBold");
    EXPECT_EQ(f.weight(), Font::Weight::Bold);
    EXPECT_NE(f.pangoDescription().find("Bold"), std::string::npos);
    EXPECT_GT(TextMeasure::width("50%", f), 0);
    // An unknown name still gives a font that can be laid out.
    EXPECT_GT(Font::named("NoSuchFont-Italic", 12).lineHeight(), 0);
}

TEST_F(UiResourceTest, ColorsByNameAndComponents)
{
    EXPECT_EQ(Color::rgb255(90, 200, 250).hex(), "#5ac8faff");
    // 0.4 * 255 = 102, which is 66 in hex.
    EXPECT_EQ(Color::white(0.4).hex(), "#666666ff");
    // A name works with the "Color" ending and, as below, without it.
    EXPECT_EQ(Color::named("redColor"), Color::redColor());
    EXPECT_EQ(Color::named("clear"), Color::clearColor());
    EXPECT_FALSE(Color::named("mauve"));
    EXPECT_TRUE(Color().isClear());
}
