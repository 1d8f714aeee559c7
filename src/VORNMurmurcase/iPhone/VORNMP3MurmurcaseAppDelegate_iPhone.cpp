/*
 * Creates the phone's main screen controller and gives it this delegate as a plain pointer.
 */
#include "VORNMurmurcase/iPhone/VORNMP3MurmurcaseAppDelegate_iPhone.h"

#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

std::shared_ptr<VORNMP3MurmurcaseViewControlleriPhone> VORNMP3MurmurcaseAppDelegate_iPhone::makeMainScreen()
{
    return std::make_shared<VORNMP3MurmurcaseViewControlleriPhone>(this);
}
