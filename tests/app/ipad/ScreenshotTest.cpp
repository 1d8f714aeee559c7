#include "IpadFixture.h"

#include <cstdlib>
#include <map>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "graphics/Renderer.h"
#include "support/ScreenSamples.h"
#include "ui/Application.h"

namespace {

// What a person checks in a screenshot: the red record button, the list in the skin's background, the selected
// row's name in the skin's text colour and its action strip drawn from images.
template <typename Screen>
void expectControlsDrawn(gfx::Surface const& shot, Screen& s, bool dark)
{
    using namespace testing_support;
    auto* selected = expectRecordButtonListAndRow<ViewCelliPadMain>(shot, s, dark, 2, 1);
    if (!selected)
        return;
    int background = dark ? 0 : 255;
    int image = countPixels(shot, onScreen(selected->shareButton()),
                            [&](gfx::Pixel p) { return !isNear(p, background, background, background, 40); });
    EXPECT_GT(image, 20) << "the share button's image";
}

// The tablet's main screen in each skin, orientation and mode, drawn to PNG files. MURMURCASE_SCREENSHOTS names
// the folder they stay in (the make target's); otherwise they go with the test's temporary folder.
TEST_F(IpadTest, TabletScreenRendersInEverySkinOrientationAndMode)
{
    char const* env = std::getenv("MURMURCASE_SCREENSHOTS");
    std::string out = env && *env ? env : m_dir.path() + "/shots";
    fnd::FileManager::createDirectory(out);
    writeWav("Lecture 3.wav", 61500);
    writeWav("Interview with the dean.wav", 700);
    writeWav("Memo.wav", 3000);
    std::map<std::string, std::string> shots;
    for (int skin : { 1, 0 })
        for (bool landscape : { false, true })
            for (bool advanced : { false, true }) {
                std::string name = std::string(skin ? "dark" : "light") + (landscape ? "-landscape" : "-portrait")
                    + (advanced ? "-advanced" : "-plain");
                SCOPED_TRACE(name);
                auto& defaults = fnd::UserDefaults::standard();
                defaults.setBool("isAdvancedMode", advanced);
                defaults.setInteger("skin_number", skin == 1 ? 0 : 1);
                auto& s = make(landscape);
                s.selected = 1;
                s.listView->reloadData();
                s.selectItem(1);
                s.navigationItem().setTitle(s.strCategoryName);
                s.setStopState();
                s.resize();
                fnd::RunLoop::main().runFor(1);
                settle();

                gfx::StatusBar bar;
                bar.hidden = ui::Application::shared().isStatusBarHidden();
                bar.lightContent = skin == 1;
                std::string path = out + "/ipad-" + name + ".png";
                gfx::Surface shot = gfx::Renderer::render(*m_window, 1, ui::Color::blackColor(), bar);
                ASSERT_TRUE(shot.writePng(path));
                shots[name] = testing_support::readAll(path);
                EXPECT_GT(shots[name].size(), 1000u);
                expectControlsDrawn(shot, s, skin == 1);
                m_window.reset();
                m_nav.reset();
                m_screen.reset();
            }
    EXPECT_NE(shots["dark-portrait-plain"], shots["light-portrait-plain"]);
    EXPECT_NE(shots["dark-portrait-plain"], shots["dark-portrait-advanced"]);
    EXPECT_NE(shots["dark-portrait-plain"], shots["dark-landscape-plain"]);
}

}
