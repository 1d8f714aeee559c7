#pragma once
#include "VORNMurmurcase/VORNMP3MurmurcaseAppDelegate.h"

// The phone's delegate: the main screen of the phone. Main thread.
class VORNMP3MurmurcaseAppDelegate_iPhone : public VORNMP3MurmurcaseAppDelegate {
protected:
    std::shared_ptr<VORNMP3MurmurcaseViewControlleriPhone> makeMainScreen() override;
};
