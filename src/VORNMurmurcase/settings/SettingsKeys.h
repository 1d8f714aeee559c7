#pragma once

// Names the settings reactions and the key-value mirror share: the factory format, the keychain items of the
// credentials (which are never settings keys and never mirrored) and the keys a factory reset removes.
namespace settings {

inline constexpr char kDefaultFormat[] = "MP3 128 kbps 44kHz";

// Keychain items.
inline constexpr char kPasscodeItem[] = "LockPa";
inline constexpr char kFtpPasswordItem[] = "ftppassword";
inline constexpr char kGoogleAuthorizationItem[] = "GoogleAuthorization";

// The settings a factory reset removes. Kept: "isIcloud", "isAutoDropBox", "isOverwriteFtp", "isSettings",
// "nosimplePasscodeSwitch", "notUseTouchID", the service sessions and every state key of the other subsystems.
inline constexpr char const* kClearedKeys[] = {
    "currentFormatString", "format_array", "wasCheckedForSampleRates", "isSmartPause", "gainLevel",
    "thresholdLevel", "recTemplate", "howToPlay", "howToSort", "isReverse", "emailaddress1", "emailaddress2",
    "emailaddress3", "ftpserver", "ftpusername", "ftpdir", "SenderPreffered", "splitNum", "isRecordingToneOFF",
    "needCreateFtpFolders", "shareSoundCloud", "isAdvancedMode", "needToShowExtantionFile", "needToAskNameFile",
    "isPlayTimerOn", "timeForPlay", "timeForRecord", "isRecordTimerOn", "isLock", "bookmarkInterval",
    "noBluetooth", "screenON", "isNoShowInControlCentre", "gainSettableLevel", "isModeMeasurement", "backTime",
    "isAutoRecording", "isPlayOtherApps", "skin_number", "isNetworkAlert", "isSendMailAsZip",
    "isSendGoogleDriveAsZip",
};

// The texts the key-value store shares; an emptied field is a removed key.
inline constexpr char const* kMirroredTexts[] = {
    "emailaddress1", "emailaddress2", "emailaddress3", "ftpserver", "ftpusername", "ftpdir",
};

}
