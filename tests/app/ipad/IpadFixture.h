#pragma once
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPad.h"
#include "VORNMurmurcase/mainscreen/ViewCelliPadMain.h"
#include "support/TempDir.h"
#include "ui/Window.h"

// A fresh sandbox and settings store, a manual main loop, the null sound device, the tablet screen in either
// orientation, and the tablet's main screen in a navigation controller in a shown window, with the level
// controls its layout places.
class IpadTest : public ::testing::Test {
protected:
    IpadTest();
    ~IpadTest() override;

    // Records first (writeWav), then the screen.
    VORNMP3MurmurcaseViewControlleriPad& make(bool landscape = false);
    std::string writeWav(std::string const& name, int ms);
    // The navigation bar shown (audio state 0, the view below the bars) or hidden (the view at the top).
    void setBarShown(bool shown);
    void settle();
    ViewCelliPadMain* row(std::int64_t i);
    // The text the multi-colour drawing put into the label.
    static std::string drawnText(ui::Label& label);

    testing_support::TempDir m_dir;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::NavigationController> m_nav;
    std::shared_ptr<VORNMP3MurmurcaseViewControlleriPad> m_screen;
};
