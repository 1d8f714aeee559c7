#pragma once
#include "VORNMurmurcase/cloudsync/ICloudFileList.h"

class VORNMP3MurmurcaseViewControlleriPhone;

// The main screen's side of the iCloud lists, shared by its iCloud files. Main thread.
namespace cloudsync {

// The screen's keeper of the lists, made on first use.
ICloudListKeeper& keeperOf(VORNMP3MurmurcaseViewControlleriPhone& screen);
// The lists a pass or a command published become the screen's, each replaced whole.
void adopt(VORNMP3MurmurcaseViewControlleriPhone& screen, ICloudLists const& lists);

}
