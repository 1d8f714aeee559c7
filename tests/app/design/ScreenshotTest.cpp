#include "DesignFixture.h"

#include <cstdlib>
#include <map>

#include "VORNMurmurcase/mainscreen/ViewCelliPadMain.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "graphics/Renderer.h"
#include "support/ScreenSamples.h"
#include "support/TempDir.h"
#include "ui/Application.h"

namespace {

// A silent 16-bit mono WAV of `ms` milliseconds at 8 kHz.
std::string wav(int ms)
{
    auto put = [](std::string& s, unsigned v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            s.push_back(char((v >> (8 * i)) & 0xff));
    };
    unsigned data = unsigned(8000 * ms / 1000) * 2;
    std::string s = "RIFF";
    put(s, 36 + data, 4);
    s += "WAVEfmt ";
    put(s, 16, 4), put(s, 1, 2), put(s, 1, 2), put(s, 8000, 4), put(s, 16000, 4), put(s, 2, 2), put(s, 16, 2);
    s += "data";
    put(s, data, 4);
    s.append(data, '\0');
    return s;
}

// What a person checks in a screenshot: the red record button, the list in the skin's background with the
// first row's name in the skin's text colour, and the volume slider's tinted track in advanced mode only.
void expectControlsDrawn(gfx::Surface const& shot, VORNMP3MurmurcaseViewControlleriPhone& s, bool dark, bool advanced)
{
    using namespace testing_support;
    expectRecordButtonListAndRow<ViewCelliPadMain>(shot, s, dark, 1, 0);
    int track = countPixels(shot, onScreen(*s.volumeSlider), isBlueTint);
    if (advanced)
        EXPECT_GT(track, 100) << "the volume slider's track";
    else
        EXPECT_EQ(track, 0) << "no volume slider in plain mode";
}

// The main screen in each skin, orientation and mode, drawn to PNG files. MURMURCASE_SCREENSHOTS names the folder
// they stay in (the make target's); otherwise they go with the test's temporary folder.
TEST_F(DesignTest, MainScreenRendersInEverySkinOrientationAndMode)
{
    char const* env = std::getenv("MURMURCASE_SCREENSHOTS");
    std::string out = env && *env ? env : m_dir.path() + "/shots";
    fnd::FileManager::createDirectory(out);
    std::map<std::string, std::string> shots;
    for (int skin : { 1, 0 })
        for (bool landscape : { false, true })
            for (bool advanced : { false, true }) {
                std::string name = std::string(skin ? "dark" : "light") + (landscape ? "-landscape" : "-portrait")
                    + (advanced ? "-advanced" : "-plain");
                SCOPED_TRACE(name);
                auto& defaults = fnd::UserDefaults::standard();
                defaults.setBool("isAdvancedMode", advanced);
                std::string docs = fnd::Locations::documents();
                fnd::FileManager::writeAtomically(docs + "/Lecture 3.wav", wav(1500));
                fnd::FileManager::writeAtomically(docs + "/Interview with the dean.wav", wav(700));
                auto& s = make(ui::DeviceModel::Phone375x667, landscape);
                skin_number = skin;
                ui::Rect screen = ui::Screen::main().bounds();
                m_nav->view()->setFrame({ 0, 0, screen.width(), screen.height() });
                s.setCommonAppearances();
                s.initNewDes();
                setBarShown(true);
                s.navigationItem().setTitle(s.strCategoryName);
                s.setStopState();
                s.resize();
                fnd::RunLoop::main().runFor(1);
                m_nav->view()->layoutIfNeeded();

                gfx::StatusBar bar;
                bar.hidden = ui::Application::shared().isStatusBarHidden();
                bar.lightContent = skin == 1;
                std::string path = out + "/main-" + name + ".png";
                gfx::Surface shot = gfx::Renderer::render(*m_nav->view(), 2, ui::Color::blackColor(), bar);
                ASSERT_TRUE(shot.writePng(path));
                shots[name] = testing_support::readAll(path);
                EXPECT_GT(shots[name].size(), 1000u);
                expectControlsDrawn(shot, s, skin == 1, advanced);
                m_nav.reset();
                m_screen.reset();
            }
    EXPECT_NE(shots["dark-portrait-plain"], shots["light-portrait-plain"]);
    EXPECT_NE(shots["dark-portrait-plain"], shots["dark-portrait-advanced"]);
    EXPECT_NE(shots["dark-portrait-plain"], shots["dark-landscape-plain"]);
}

}
