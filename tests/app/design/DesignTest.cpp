/*
 * Checks how the main screen looks and reads: skin colours and images, level controls filled from
 * stored settings, their value labels, and the shortening of category titles. Tests that go
 * through several screens build each with make() and release it at the end of the round, so no
 * case sees the views of the one before. The settings store and skin_number outlive those screens,
 * so a case sets the values it depends on itself.
 */
#include "DesignFixture.h"

#include <cmath>

#include "foundation/UserDefaults.h"
#include "ui/Appearance.h"
#include "ui/Application.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;

// Walks from lead byte to lead byte and checks that each character has all its continuation bytes.
// An empty string passes.
bool validUtf8(std::string const& s)
{
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's top bits give the length: 0xC3, the first byte of é, shifted right by 5
        // is 6, so two bytes. A stray continuation byte gets 0 and is rejected below.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size())
            return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += len;
    }
    return true;
}

TEST_F(DesignTest, SkinsDressTheScreen)
{
    struct Case { int skin; ui::Color accent; ui::Color back; ui::StatusBarStyle bar; std::string play; std::string thumb; };
    for (auto const& c : std::vector<Case> {
             { 1, ui::Color::rgb255(90, 200, 250), ui::Color::blackColor(), ui::StatusBarStyle::LightContent,
               "play_gr1.png", "thumslider1.png" },
             { 0, ui::Color::rgb255(0, 122, 255), ui::Color::whiteColor(), ui::StatusBarStyle::Default,
               "play_gr.png", "thumslider.png" } }) {
        SCOPED_TRACE(c.skin);
        auto& s = make();
        skin_number = c.skin;
        // The skin number has to be set before these two calls, which carry it to the shared
        // appearance and to the views.
        s.setCommonAppearances();
        s.initNewDesChangedSkin();
        EXPECT_EQ(accentColor(), c.accent);
        EXPECT_EQ(s.panel_color_iphone, c.accent);
        EXPECT_EQ(s.panel_color_ipad, c.accent);
        EXPECT_EQ(s.currentTime->textColor(), c.accent);
        EXPECT_EQ(s.view()->backgroundColor(), c.back);
        EXPECT_EQ(s.songLable->backgroundColor(), c.back);
        EXPECT_EQ(s.levelbg_color_iphone, ui::Color::white(c.skin ? 0.1 : 0.9));
        EXPECT_EQ(ui::Application::shared().statusBarStyle(), c.bar);
        EXPECT_EQ(s.playButton->image().name(), c.play);
        EXPECT_FALSE(s.playButton->image().isNull()) << "the image file is in the bundle";
        EXPECT_EQ(ui::Appearance::shared().sliders.thumbImage.name(), c.thumb);
        EXPECT_EQ(ui::Appearance::shared().switches.onTintColor, c.accent);
        EXPECT_TRUE(s.levelRecord->isHidden());
        EXPECT_EQ(s.playRecPauseInd->alpha(), 0);
        // The controller holds the screen too, so resetting m_screen alone would keep it alive
        // into the next round.
        m_nav.reset();
        m_screen.reset();
    }
}

TEST_F(DesignTest, AdvancedControlsTakeTheStoredLevels)
{
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setBool("isAdvancedMode", true);
    // The first four members are the stored levels, the At and Text members what slider and label
    // show. A volume of 0 falls back to 1.5, and the label counts from 1, so 1.25 reads 25%. Gains
    // of 25 and 0 lie outside the slider's 1 to 20 and become 1, shown as auto, while 10 of 20
    // reads 50%. Thresholds of 1 and 0 both become 0.06, but 0.004 is kept and reads none.
    struct Case { float volume, pan, gain, threshold; float volumeAt; std::string volumeText, panText; float gainAt;
                  std::string gainText; float thresholdAt; std::string thresholdText; };
    for (auto const& c : std::vector<Case> {
             { 0, 0, 25, 1.0f, 1.5f, "50%", "0", 1, "auto", 0.06f, "6%" },
             { 1.25f, -0.5f, 10, 0.004f, 1.25f, "25%", "-50", 10, "50%", 0.004f, "none" },
             { 2, 0.25f, 0, 0, 2, "100%", "25", 1, "auto", 0.06f, "6%" } }) {
        SCOPED_TRACE(c.volumeText + " " + c.gainText);
        defaults.setFloat("volume", c.volume);
        defaults.setFloat("pan", c.pan);
        defaults.setFloat("gainLevel", c.gain);
        defaults.setFloat("thresholdLevel", c.threshold);
        auto& s = make();
        s.initNewDesChangedSkin();
        EXPECT_FALSE(s.volumeSlider->isHidden());
        EXPECT_FLOAT_EQ(s.volumeSlider->value(), c.volumeAt);
        EXPECT_EQ(drawnText(*s.volumeValueLable), c.volumeText);
        EXPECT_EQ(drawnText(*s.panValueLable), c.panText);
        EXPECT_FLOAT_EQ(s.gainSlider->value(), c.gainAt);
        EXPECT_EQ(drawnText(*s.recordGainValueLable), c.gainText);
        EXPECT_FLOAT_EQ(s.shresholdSlider->value(), c.thresholdAt);
        EXPECT_EQ(drawnText(*s.thresholdValueLable), c.thresholdText);
        m_nav.reset();
        m_screen.reset();
    }
}

TEST_F(DesignTest, PlainModeHidesTheLevelControls)
{
    // The fixture's new settings store has no isAdvancedMode, so this also covers the default
    // mode.
    auto& s = make();
    s.initNewDesChangedSkin();
    for (ui::View* v : std::initializer_list<ui::View*> { s.volumeSlider.get(), s.panIcon.get(), s.gainSlider.get(),
                                                          s.thresholdValueLable.get(), s.thresholdSwitch.get() })
        EXPECT_TRUE(v->isHidden()) << v->name();
}

TEST_F(DesignTest, ValueLabelsAreCentredInLandscapeOnly)
{
    fnd::UserDefaults::standard().setBool("isAdvancedMode", true);
    for (bool landscape : { false, true }) {
        SCOPED_TRACE(landscape);
        auto& s = make(ui::DeviceModel::Phone320x480, landscape);
        s.initNewDesChangedSkin();
        // The text is drawn by a sublayer, so the alignment is read there and not from the label.
        auto* layer = dynamic_cast<ui::TextLayer*>(s.volumeValueLable->layer().sublayers().at(0).get());
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->alignmentMode(), landscape ? ui::TextLayer::Alignment::Center : ui::TextLayer::Alignment::Left);
        m_nav.reset();
        m_screen.reset();
    }
}

TEST_F(DesignTest, CategoryTitlesAreShortenedOnCharacterBoundaries)
{
    make();
    // The limit handed in is 100 points, while the checks below accept a result up to, but not
    // including, 130.
    auto cut = [](std::string const& text) {
        return C::stringByTruncatingStringWithFont(defaultFont, 100, ui::LineBreakMode::TruncateTail, text, "...");
    };
    auto width = [](std::string const& t) { return std::ceil(ui::TextMeasure::size(t, defaultFont).width); };
    EXPECT_FALSE(C::stringByTruncatingStringWithFont(defaultFont, 100, ui::LineBreakMode::TruncateTail,
                                                     std::nullopt, "..."));
    EXPECT_EQ(cut("Lectures"), "Lectures");

    std::string longName = "Interviews with the committee, spring";
    auto shortened = cut(longName);
    ASSERT_TRUE(shortened);
    ASSERT_GE(shortened->size(), 3u);
    EXPECT_EQ(shortened->substr(shortened->size() - 3), "...");
    EXPECT_LT(width(*shortened), 130);
    std::string kept = shortened->substr(0, shortened->size() - 3);
    EXPECT_EQ(longName.substr(0, kept.size()), kept);
    // The name has 37 characters of one byte each, so the kept part may be 34, 31, 28 and so on
    // characters long.
    EXPECT_EQ((longName.size() - 3 - kept.size()) % 3, 0u) << "three characters a round";
    EXPECT_GE(width(longName.substr(0, kept.size() + 3) + "..."), 130) << "the round before did not fit";

    // Accented letters, CJK and characters outside the basic plane: never half a character.
    for (std::string name : { std::string(30, 'W'), std::string("Réunions été été été été été été été été"),
                              std::string("会議会議会議会議会議会議会議会議会議会議"),
                              std::string("🎙🎙🎙🎙🎙🎙🎙🎙🎙🎙🎙🎙🎙🎙🎙🎙🎙🎙🎙🎙🎙🎙🎙"), std::string("WWWWWWWWWWWWW") }) {
        SCOPED_TRACE(name);
        // Characters here take one to four bytes. Dropping bytes instead of characters could split
        // an é (two bytes) or an emoji (four), and the dots right after the broken lead byte would
        // then fail validUtf8().
        auto result = cut(name);
        ASSERT_TRUE(result);
        EXPECT_TRUE(validUtf8(*result)) << *result;
        EXPECT_LT(width(*result), 130);
        EXPECT_EQ(result->substr(result->size() - 3), "...");
    }
}

}
