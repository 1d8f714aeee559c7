// The iCloud key-value mirror of the shared settings: writeIcloudKeys, updateCloudItems, syncLater and iCloudToOn.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include <optional>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/Categories.h"
#include "VORNMurmurcase/settings/SettingsKeys.h"
#include "foundation/KeyValueStore.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"
#include "services/SoundCloudClient.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// How long a map that arrived from another device waits for the iCloud list to catch up before it is swept.
constexpr double kMapUpdateDelay = 10.0;

// Store values of the wrong kind count as absent.
std::optional<std::string> textIn(fnd::Value const& v)
{
    return v.isString() ? std::optional(v.stringValue()) : std::nullopt;
}

std::optional<std::int64_t> numberIn(fnd::Value const& v)
{
    // Flags count as numbers too, so they are sorted out here: a flag stored by mistake under
    // "howToSort" could otherwise pass for a small number that the range check accepts.
    return v.isNumber() && !v.isBool() ? std::optional(v.intValue()) : std::nullopt;
}

std::optional<bool> flagIn(fnd::Value const& v)
{
    // Looser than numberIn: both a stored flag and a plain number are taken.
    return v.isNumber() ? std::optional(v.boolValue()) : std::nullopt;
}

bool isOrderValue(std::int64_t v)
{
    // Zero lies outside the range, so a default that reads as 0 is neither applied nor sent up.
    return v >= 1 && v <= 5;
}

bool isMethodValue(std::int64_t v)
{
    return v >= 0 && v <= 9;
}

// Record names are made from the template, so one that could leave the records folder is never taken.
bool isUsableTemplate(std::string const& name)
{
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// A plain FTP password that an earlier version left in the store: kept in the keychain when the device has none,
// and taken out of the store either way.
void takeOverFtpPassword(fnd::KeyValueStore& store)
{
    auto held = store.objectForKey(settings::kFtpPasswordItem);
    if (held.isNull())
        return;
    sec::KeychainItem item(settings::kFtpPasswordItem);
    // A password already in the keychain wins and the store's copy is just dropped. An empty text
    // or a value of another kind is dropped as well, without touching the keychain.
    if (held.isString() && !held.stringValue().empty() && !item.hasData()) {
        // Kept in the store until the keychain has it, or the password would be lost.
        if (auto status = item.setData(held.stringValue()); !status) {
            fnd::logLine("The FTP password could not be moved into the keychain: " + status.message);
            return;
        }
    }
    store.removeObject(settings::kFtpPasswordItem);
}

}

// Brings the device's defaults and the key-value store into line when iCloud is switched on. An
// empty store is filled from this device and the method ends there. Otherwise each key is settled
// by itself: a usable store value goes into the defaults, and into the live member where there is
// one, while a key the store lacks is filled from here.
void C::writeIcloudKeys()
{
    auto& store = fnd::KeyValueStore::defaultStore();
    auto& defaults = fnd::UserDefaults::standard();
    auto& audio = getAudioController();
    // Taken before the first write, since each push below would make the store look filled.
    bool const firstDevice = store.dictionaryRepresentation().empty();

    // With `evenEmpty` false an empty local text stays here, so a device on which the field was
    // never filled in does not put an empty entry into the shared store.
    auto pushText = [&](char const* key, bool evenEmpty) {
        auto local = defaults.objectForKey(key);
        if (local.isString() && (evenEmpty || !local.stringValue().empty()))
            store.setObject(key, local.stringValue());
    };
    // An empty map is never sent, so a device without categories leaves the key free for one that
    // has some. iCloudToOn relies on the map still being filled when this runs.
    auto pushMap = [&] {
        if (i_files_categories.size() > 0)
            store.setObject(lib::kCategoriesKey, i_files_categories.encode());
    };
    // Index 0 is a valid split row, so an absent key has to be told apart from a stored 0; absent
    // means 2.
    auto localSplit = [&] {
        return defaults.objectForKey("splitNum").isNull() ? std::int64_t(2) : defaults.integerForKey("splitNum");
    };

    if (firstDevice) {
        if (auto name = defaults.objectForKey("recTemplate"); name.isString())
            store.setObject("recTemplate", name.stringValue());
        for (char const* key : { "howToPlay", "howToSort" })
            if (auto v = defaults.integerForKey(key); isOrderValue(v))
                store.setObject(key, v);
        store.setObject("isReverse", defaults.boolForKey("isReverse"));
        // Sent only when the tone is off; a missing key then means that no device has said
        // anything about it.
        if (defaults.boolForKey("isRecordingToneOFF"))
            store.setObject("isRecordingToneOFF", true);
        for (char const* key : settings::kMirroredTexts)
            pushText(key, true);
        if (auto sender = defaults.integerForKey("SenderPreffered"); sender >= 0 && sender <= 9)
            store.setObject("SenderPreffered", sender);
        store.setObject("needCreateFtpFolders", defaults.boolForKey("needCreateFtpFolders"));
        pushMap();
        return;
    }

    // The store wins for every shared key it holds; the local value goes up for the others.
    if (auto name = textIn(store.objectForKey("recTemplate"))) {
        // The audio controller and the default change together. settingsWasChanged copies the
        // default into the controller whenever the two differ, so a default left behind would
        // bring the old template back at the next settings change.
        if (isUsableTemplate(*name) && fnd::Locale::compare(*name, audio.strTemplateRecord()) != 0) {
            audio.setStrTemplateRecord(*name);
            defaults.setString("recTemplate", *name);
        }
    } else if (auto local = defaults.objectForKey("recTemplate"); local.isString()) {
        store.setObject("recTemplate", local.stringValue());
    }

    if (auto sort = numberIn(store.objectForKey("howToSort"))) {
        if (isOrderValue(*sort) && *sort != eHowToSort) {
            // The member has to be set before the sort, because sortFromSettings ignores its
            // arguments and reads `eHowToSort` and `isReverseSelf` itself.
            setEHowToSort(std::int32_t(*sort));
            defaults.setInteger("howToSort", *sort);
            sortFromSettings(eHowToSort, isReverseSelf);
        }
    } else if (auto local = defaults.integerForKey("howToSort"); isOrderValue(local)) {
        store.setObject("howToSort", local);
    }

    if (auto reverse = flagIn(store.objectForKey("isReverse"))) {
        if (*reverse != isReverseSelf) {
            isReverseSelf = *reverse;
            defaults.setBool("isReverse", *reverse);
            sortFromSettings(eHowToSort, isReverseSelf);
        }
    } else {
        store.setObject("isReverse", defaults.boolForKey("isReverse"));
    }

    // Unlike "isReverse", a missing key is not filled from this device here; the local value just
    // stays.
    if (auto tone = flagIn(store.objectForKey("isRecordingToneOFF"))) {
        isRecordingToneOFF = *tone;
        defaults.setBool("isRecordingToneOFF", *tone);
    }

    // A text held by the store replaces the local one here, even when it is empty.
    // updateCloudItems is more careful and fills only empty local texts.
    for (char const* key : settings::kMirroredTexts) {
        if (auto text = textIn(store.objectForKey(key)))
            defaults.setString(key, *text);
        else
            pushText(key, false);
    }

    takeOverFtpPassword(store);

    // A method from outside is taken only within 0 to 9.
    if (auto sender = numberIn(store.objectForKey("SenderPreffered"))) {
        // A value outside the range still counts as held by the store: with 12 there, the default
        // keeps its value and the store is not overwritten with the local one.
        if (isMethodValue(*sender))
            defaults.setInteger("SenderPreffered", *sender);
    } else if (auto local = defaults.integerForKey("SenderPreffered"); local >= 0 && local <= 9)
        store.setObject("SenderPreffered", local);

    if (auto split = numberIn(store.objectForKey("splitNum"))) {
        // The range is checked here and the result of applySplitIndex is ignored, because that is
        // also false for an unchanged index. With index 2 live, 2 in the store and no default yet,
        // the default is still written.
        if (*split >= -1 && *split <= 5) {
            applySplitIndex(*split);
            defaults.setInteger("splitNum", *split);
        }
    } else if (auto local = localSplit(); local >= -1 && local <= 5) {
        store.setObject("splitNum", local);
    }

    if (auto folders = flagIn(store.objectForKey("needCreateFtpFolders")))
        defaults.setBool("needCreateFtpFolders", *folders);
    else
        store.setObject("needCreateFtpFolders", defaults.boolForKey("needCreateFtpFolders"));

    // A map already in the store is not overwritten; iCloudToOn merges it afterwards.
    if (store.objectForKey(lib::kCategoriesKey).isNull())
        pushMap();
}

// Takes over what other devices changed while the app runs. Only the keys named in the
// notification are looked at, each is read fresh from the store, and a value of the wrong kind or
// outside its range leaves the local setting alone. Live members are compared first, so an
// unchanged sort order does not sort the list again.
void C::updateCloudItems(fnd::Notification const& notification)
{
    auto const& info = notification.userInfo;
    // Notifications that arrive while the iCloud mode is off are dropped, which is why iCloudToOn
    // sets the mode before it registers the observer.
    if (!isIcloud || !info.isDictionary() || !info["changeReason"].isNumber())
        return;
    std::int64_t const reason = info["changeReason"].intValue();
    // 0 the server changed values, 1 the initial sync; quota and account changes change nothing here.
    if (reason != 0 && reason != 1)
        return;

    auto& store = fnd::KeyValueStore::defaultStore();
    auto& defaults = fnd::UserDefaults::standard();
    auto& audio = getAudioController();
    fnd::Array keys = info["changedKeys"].isArray() ? info["changedKeys"].arrayValue() : fnd::Array {};

    for (auto const& entry : keys) {
        if (!entry.isString())
            continue;
        std::string const key = entry.stringValue();
        // A key that was removed elsewhere is listed too and reads as null. For most settings that
        // changes nothing, but for the categories it empties the local map.
        fnd::Value const held = store.objectForKey(key);

        if (key == "recTemplate") {
            if (auto name = textIn(held); name && isUsableTemplate(*name) && *name != audio.strTemplateRecord()) {
                audio.setStrTemplateRecord(*name);
                defaults.setString(key, *name);
            }
        } else if (key == "howToPlay") {
            if (auto order = numberIn(held); order && isOrderValue(*order) && *order != audio.eHowToPlay()) {
                audio.setEHowToPlay(std::int32_t(*order));
                defaults.setInteger(key, *order);
            }
        } else if (key == "howToSort") {
            if (auto sort = numberIn(held); sort && isOrderValue(*sort) && *sort != eHowToSort) {
                setEHowToSort(std::int32_t(*sort));
                defaults.setInteger(key, *sort);
                sortFromSettings(eHowToSort, isReverseSelf);
            }
        } else if (key == "isReverse") {
            if (auto reverse = flagIn(held); reverse && *reverse != isReverseSelf) {
                isReverseSelf = *reverse;
                defaults.setBool(key, *reverse);
                sortFromSettings(eHowToSort, isReverseSelf);
            }
        } else if (key == "SenderPreffered") {
            if (auto sender = numberIn(held); sender && isMethodValue(*sender))
                defaults.setInteger(key, *sender);
        } else if (key == "splitNum") {
            // applySplitIndex refuses both a bad index and the current one, so the default is
            // written only when the live split really changes.
            if (auto split = numberIn(held); split && applySplitIndex(*split))
                defaults.setInteger(key, *split);
        } else if (key == "isRecordingToneOFF") {
            if (auto tone = flagIn(held); tone && *tone != isRecordingToneOFF) {
                isRecordingToneOFF = *tone;
                defaults.setBool(key, *tone);
            }
        } else if (key == "needCreateFtpFolders") {
            if (auto folders = flagIn(held))
                defaults.setBool(key, *folders);
        } else if (key == lib::kCategoriesKey) {
            // The initial sync merges the stored map with the library at once. A later change by
            // the server replaces the local map instead, and only after the delay.
            if (reason == 1) {
                auto state = libraryState();
                lib::restoreAndMergeCategories(state);
            } else if (held.isData()) {
                // Several changes within the delay each bring their own map.
                std::weak_ptr<ui::ViewController> weak = weak_from_this();
                // The archive is copied at arrival, so each delayed call applies the map of its
                // own notification even if the store has moved on. The screen may be gone after
                // ten seconds, hence the weak pointer is locked before `this` is used.
                fnd::RunLoop::main().after(kMapUpdateDelay, [this, weak, archive = held.dataValue()] {
                    if (weak.lock())
                        syncLater(archive);
                }, this);
            } else if (held.isNull()) {
                i_files_categories = MyMap();
            }
        } else if (key == settings::kFtpPasswordItem) {
            takeOverFtpPassword(store);
        } else if (key == "urlsoundcloud") {
            // The client takes it only as the redirect of the sign-in running here (its own state); another
            // device's redirect is refused. A sign-in answer is never kept in the store.
            auto& soundCloud = svc::SoundCloudClient::shared();
            if (held.isString() && !soundCloud.hasAccount())
                soundCloud.handleRedirectURL(held.stringValue());
            if (!held.isNull()) {
                store.removeObject(key);
                store.synchronize();
            }
        } else {
            // Keys that are not in the list of mirrored texts fall through without effect.
            for (char const* text : settings::kMirroredTexts) {
                if (key != text)
                    continue;
                // A non-empty local value stays.
                if (auto value = textIn(held); value && defaults.stringForKey(key).empty())
                    defaults.setString(key, *value);
            }
        }
    }
}

// Replaces the local categories with a map from another device. An archive that cannot be decoded
// or holds no categories is ignored, so it cannot wipe the local map.
void C::syncLater(fnd::Data const& archive)
{
    auto map = MyMap::decode(archive);
    if (!map || map->size() == 0)
        return;
    i_files_categories = std::move(*map);
    // The total comes from this device's own iCloud list, not from the archive, and is 0 while
    // there is no list yet. It is set before the sweep runs over the new map.
    i_files_categories.setCountAllTracks(iCloudFiles ? std::int64_t(iCloudFiles->size()) : 0);
    sweepingCategories();
}

// Switches the library to iCloud. The order matters: mode, observer, exchange of settings, move of
// the documents, and only then the rebuilding of the categories.
void C::iCloudToOn()
{
    setIsIcloud(true);
    auto& store = fnd::KeyValueStore::defaultStore();
    auto& center = fnd::NotificationCenter::defaultCenter();
    // One observer, however often the mode is switched on.
    center.removeObserver(this, fnd::KeyValueStore::kDidChangeExternally);
    // The handler keeps a bare `this`, so the registration must not outlive the screen. Passing
    // the store limits it to that store's notifications.
    center.addObserver(this, fnd::KeyValueStore::kDidChangeExternally,
                       [this](fnd::Notification const& n) { updateCloudItems(n); }, &store);
    writeIcloudKeys();
    // Without a root URL the folder name stays as it was.
    if (auto root = LibraryLocations::getRootiCloudURL())
        strFolderName = *root;
    moveDocumentsToiCloud();
    // Emptied only after writeIcloudKeys had its chance to send the local map; any earlier and
    // pushMap would find nothing to send. The merge below then fills it again.
    i_files_categories = MyMap();
    auto state = libraryState();
    lib::restoreAndMergeCategories(state);
    store.synchronize();
}
