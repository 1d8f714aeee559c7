#include "VORNMurmurcase/iPad/VORNMP3MurmurcaseAppDelegate_iPad.h"

#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

std::shared_ptr<VORNMP3MurmurcaseViewControlleriPhone> VORNMP3MurmurcaseAppDelegate_iPad::makeMainScreen()
{
    // FIXME: the tablet's own main screen class; until it exists the tablet shows the phone's screen.
    return std::make_shared<VORNMP3MurmurcaseViewControlleriPhone>(this);
}
