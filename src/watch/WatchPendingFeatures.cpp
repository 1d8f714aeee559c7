// Empty stand-ins for the main screen's operations whose feature is not built yet: the watch recorder, the media
// player, sending again and the deletion of sent recordings. Each line goes when its feature is built.
#include "watch/InterfaceController.h"

namespace watch {

void InterfaceController::startRecordingAppleWatch() {}
void InterfaceController::playLastRecording() {}
void InterfaceController::tryToSendAgain() {}
void InterfaceController::didReceiveApplicationContext(fnd::Value const&) {}
void InterfaceController::didReceiveUserInfo(fnd::Value const&) {}
void InterfaceController::didFinishFileTransfer(watchlink::SessionFileTransfer const&, fnd::Status const&) {}

}
