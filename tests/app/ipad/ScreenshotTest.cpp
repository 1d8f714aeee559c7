#include "IpadFixture.h"

#include <cstdlib>
#include <map>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "graphics/Renderer.h"
#include "ui/Application.h"

namespace {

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
                ASSERT_TRUE(gfx::Renderer::writePng(*m_window, path, 1, bar));
                shots[name] = testing_support::readAll(path);
                EXPECT_GT(shots[name].size(), 1000u);
                m_window.reset();
                m_nav.reset();
                m_screen.reset();
            }
    EXPECT_NE(shots["dark-portrait-plain"], shots["light-portrait-plain"]);
    EXPECT_NE(shots["dark-portrait-plain"], shots["dark-portrait-advanced"]);
    EXPECT_NE(shots["dark-portrait-plain"], shots["dark-landscape-plain"]);
}

}
