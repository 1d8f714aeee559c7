#pragma once
#include <string>

#include "ui/Image.h"

namespace exportend {

// A send button image of the current skin: `base` + "1" in the dark skin + ".png", drawn as it is.
ui::Image toolImage(std::string const& base);

// The person allows notifications of some kind and the desktop's notification server answers (the end messages
// may then go out as notifications).
bool areNotificationsEnabled();

// The end message of a send run: a local notification with the default sound when the app is in the background
// and notifications are allowed, otherwise an alert with the title, the message and "Ok". Texts are keys; they
// are localised here. Main thread.
void showEndMessage(std::string const& titleKey, std::string const& messageKey);
// The same with a message shown as it stands (an error text of the transfer), the alert's button `buttonKey`.
void showEndMessageText(std::string const& titleKey, std::string const& message, std::string const& buttonKey = "Ok");
// A failed run's end: "File upload failed with error" with the error's text, except that an error of code 1 (the
// user cancelled, or the service refused the sign-in) shows nothing in the foreground.
void showFailureMessage(int code, std::string const& message);

// The local time now as yyyy_MM_dd_HH_mm_ss, for the dated names of files sent beside one of the same name.
std::string fileStamp();

}
