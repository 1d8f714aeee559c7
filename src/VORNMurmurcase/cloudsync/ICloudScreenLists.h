#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VORNMurmurcase/cloudsync/ICloudFileList.h"
#include "VORNMurmurcase/library/iPublicUtility/TTrackrInfo.h"

class VORNMP3MurmurcaseViewControlleriPhone;

// The main screen's side of the iCloud lists, shared by its iCloud files. Main thread.
namespace cloudsync {

// The screen's keeper of the lists, made on first use.
ICloudListKeeper& keeperOf(VORNMP3MurmurcaseViewControlleriPhone& screen);
// The lists a pass or a command published become the screen's, each replaced whole.
void adopt(VORNMP3MurmurcaseViewControlleriPhone& screen, ICloudLists const& lists);

// The rows of a category rebuilt from the iCloud record list, in its order: the records (.mp3 and .wav in any
// letter case) that `belongs` takes, with the size and date of their files (0 and none while not on the device)
// and their conflict flags; durations are measured afterwards.
std::vector<std::shared_ptr<TTrackrInfo>> rebuildICloudRows(FileRepresentationList const& files,
                                                            std::string const& folder,
                                                            std::function<bool(std::string const&)> const& belongs);

}
