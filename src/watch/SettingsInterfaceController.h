#pragma once
#include <memory>

#include "watch/kit/WatchKit.h"

namespace watch {

// The watch's own settings, stored at each change in its settings store (an absent key reads NO):
// "recByAppleWatch" (record on the watch), "localOnly" (work on the watch only) and "noAutoSend", which the
// automatic-sending switch shows inverted. Main thread.
class SettingsInterfaceController : public wk::InterfaceController {
public:
    SettingsInterfaceController();

    void willActivate() override;
    void actionOrderRecord(bool value);
    void localRecordingsAction(bool value);
    void autoSwitchAction(bool value);

    std::shared_ptr<wk::InterfaceSwitch> switchOrderRecord;
    std::shared_ptr<wk::InterfaceSwitch> localRecordingsSwitch;
    std::shared_ptr<wk::InterfaceSwitch> autoSendSwitch;
    std::shared_ptr<wk::InterfaceLabel> textTitle;
    std::shared_ptr<wk::InterfaceLabel> localRecordingsLabel;
    std::shared_ptr<wk::InterfaceLabel> autoSendLabel;
};

}
