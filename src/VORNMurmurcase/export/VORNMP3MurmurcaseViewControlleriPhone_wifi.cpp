// The Wi-Fi transfer of the main screen: showHTTPViewController.
#include "VORNMurmurcase/export/HTTPViewControllerIphone.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

// The paths go to the transfer screen itself and not into mainArr, so the queue of a running
// upload is left alone.
void C::showHTTPViewController(std::vector<std::string> const& paths)
{
    auto screen = ui::make<HTTPViewControllerIphone>(paths, this);
    auto nav = ui::make<ui::NavigationController>(screen);
    present(nav, true);
}
