#pragma once
#include "VORNMurmurcase/VORNMP3MurmurcaseAppDelegate.h"

// The tablet's delegate: the main screen of the tablet. Main thread.
class VORNMP3MurmurcaseAppDelegate_iPad : public VORNMP3MurmurcaseAppDelegate {
protected:
    std::shared_ptr<VORNMP3MurmurcaseViewControlleriPhone> makeMainScreen() override;
};
