/*
 * Creates the tablet's main screen controller and returns it as the phone controller it derives
 * from.
 */
#include "VORNMurmurcase/iPad/VORNMP3MurmurcaseAppDelegate_iPad.h"

#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPad.h"

std::shared_ptr<VORNMP3MurmurcaseViewControlleriPhone> VORNMP3MurmurcaseAppDelegate_iPad::makeMainScreen()
{
    return std::make_shared<VORNMP3MurmurcaseViewControlleriPad>(this);
}
