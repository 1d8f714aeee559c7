#include "VORNMurmurcase/settings/LegacyCredentials.h"

#include "VORNMurmurcase/export/LiveConnectClient.h"
#include "VORNMurmurcase/settings/SettingsKeys.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"

namespace settings {

namespace {

// The keychain keeps text: an expiry date in seconds since 2001 as the OneDrive client writes it, anything else as
// it was stored.
std::string secretText(fnd::Value const& v)
{
    if (v.isString())
        return v.stringValue();
    if (v.isDate())
        return fnd::stringWithFormat("%.3f", v.dateValue().seconds);
    if (v.isNumber())
        return fnd::stringWithFormat("%.3f", v.doubleValue());
    return v.toJson();
}

}

void moveLegacyCredentials()
{
    auto& defaults = fnd::UserDefaults::standard();
    bool changed = false;
    for (char const* name : { kFtpPasswordItem, LiveConnectClient::kTokenKey, LiveConnectClient::kRefreshTokenKey,
                              LiveConnectClient::kScopesKey, LiveConnectClient::kExpiresKey,
                              LiveConnectClient::kClientIdKey, LiveConnectClient::kSecretKey, kGoogleAuthorizationItem }) {
        fnd::Value legacy = defaults.objectForKey(name);
        if (legacy.isNull())
            continue;
        sec::KeychainItem item(name);
        std::string const secret = secretText(legacy);
        if (!item.hasData() && !secret.empty()) {
            if (auto status = item.setData(secret); !status) {
                // Kept where it is until it can be moved, or the credential would be lost.
                fnd::logLine(std::string("A credential could not be moved into the keychain: ") + name);
                continue;
            }
        }
        defaults.removeObject(name);
        changed = true;
    }
    if (changed)
        defaults.synchronize();
}

}
