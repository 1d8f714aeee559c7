#pragma once
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/UserDefaults.h"
#include "support/TempDir.h"
#include "ui/Screen.h"

// A fresh sandbox and settings store, a manual main loop, the chosen phone screen, the null sound device, and the
// main screen in a navigation controller with the level controls and meters its screen layout adds.
class DesignTest : public ::testing::Test {
protected:
    DesignTest();
    ~DesignTest() override;

    VORNMP3MurmurcaseViewControlleriPhone& make(ui::DeviceModel model = ui::DeviceModel::Phone320x480,
                                                bool landscape = false);
    // The navigation bar shown (audio state 0, view below the bars) or hidden (the view at the top).
    void setBarShown(bool shown);
    // The text the multi-colour drawing put into the label.
    static std::string drawnText(ui::Label& label);

    testing_support::TempDir m_dir;
    std::shared_ptr<VORNMP3MurmurcaseViewControlleriPhone> m_screen;
    std::shared_ptr<ui::NavigationController> m_nav;
};
