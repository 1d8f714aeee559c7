#pragma once

namespace settings {

// Credentials that an earlier version left in the settings file (the FTP password, the OneDrive session, the
// Google authorisation) move into the keychain: the keychain item is written first, and the settings key goes
// only when that write succeeded or the keychain already holds the item. Run once at start-up, main thread.
void moveLegacyCredentials();

}
