/*
 * Checks what travels between the local defaults, the screen, the keychain and the iCloud
 * key-value store. A change arrives by one of three ways: the view load of a screen started in
 * iCloud mode, an exchange with a second device's store, or a hand-made notification given to
 * updateCloudItems. Most cases prepare the stores first, then make the screen, since the load
 * reads them, and then compare both sides. The store, the defaults and the audio controller are
 * shared, so table-driven cases put them back between rows.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SettingsFixture.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "foundation/KeyValueStore.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"
#include "services/SoundCloudClient.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;
using fnd::KeyValueStore;
using fnd::UserDefaults;

// Builds a category map from pairs of category and file names. The key is added before its files,
// so a category with an empty list still exists in the map. Note that addObject takes the file
// first and the category second.
MyMap mapOf(std::vector<std::pair<std::string, std::vector<std::string>>> const& categories)
{
    MyMap map;
    for (auto const& [name, files] : categories) {
        map.addKey(name);
        for (auto const& file : files)
            map.addObject(file, name);
    }
    return map;
}

// Makes the notification the store would post for an outside change. Tests hand it straight to
// updateCloudItems, so the handler has run when the call returns and only delayed work needs the
// run loop. The tests below use reason 0 for a server change and 1 for the initial sync.
fnd::Notification storeChange(std::int64_t reason, std::vector<std::string> const& keys)
{
    fnd::Array changed(keys.begin(), keys.end());
    return { KeyValueStore::kDidChangeExternally, &KeyValueStore::defaultStore(),
             fnd::Dictionary { { "changeReason", reason }, { "changedKeys", changed } } };
}

// Every name a credential is kept under, and the secrets the tests store in the keychain.
std::vector<std::string> const kCredentialNames { "LockPa", "ftppassword", "oneDriveToken", "oneDriveRefreshToken",
                                                  "oneDriveScopes", "oneDriveExpires", "oneDriveClientID",
                                                  "oneDriveSecret", "GoogleAuthorization" };

// Returns void because ASSERT_TRUE needs that; a failed assertion leaves this helper, not the
// calling test. Every value starts with "secret-", the mark expectNoCredentialIn searches for.
void storeCredentials()
{
    for (auto const& name : kCredentialNames)
        ASSERT_TRUE(sec::KeychainItem(name).setData("secret-" + name).ok);
}

// Looks twice: for the credential names as keys, and for the "secret-" mark inside string values.
// The second pass finds a credential that was copied under some other key.
void expectNoCredentialIn(fnd::Dictionary const& store)
{
    for (auto const& name : kCredentialNames)
        EXPECT_EQ(store.count(name), 0u) << name;
    // A value that is not a string counts as npos, so numbers, flags and the encoded map pass this
    // check.
    for (auto const& [key, value] : store)
        EXPECT_EQ(value.isString() ? value.stringValue().find("secret-") : std::string::npos, std::string::npos)
            << key;
}

TEST_F(SettingsTest, FirstDevicePushesItsSharedSettingsAndMapButNoCredential)
{
    auto& d = UserDefaults::standard();
    d.setString("recTemplate", "Lecture");
    d.setInteger("howToPlay", 4);
    d.setInteger("howToSort", 3);
    d.setBool("isReverse", true);
    d.setBool("isRecordingToneOFF", false);
    d.setString("emailaddress1", "me@example.org");
    d.setString("ftpserver", "ftp.example.org");
    d.setString("ftpusername", "me");
    d.setString("ftpdir", "records");
    d.setInteger("SenderPreffered", 2);
    d.setBool("needCreateFtpFolders", false);
    d.setInteger("splitNum", 3);
    d.setInteger("backTime", 30);
    // The defaults hold the map in its encoded form, the same form that is expected in the store.
    d.setObject("categoriesRestoreArr", mapOf({ { "Work", { "a.wav" } } }).encode());
    storeCredentials();
    writeWav("a.wav", 100);

    C& s = make();
    ASSERT_EQ(s.i_files_categories.size(), 1);
    // A view loaded in local mode shares nothing.
    EXPECT_TRUE(KeyValueStore::defaultStore().dictionaryRepresentation().empty());
    // The flag is set only after the load, so the push below comes from writeIcloudKeys and not
    // from the view load.
    s.isIcloud = true;
    s.writeIcloudKeys();
    exchangeWithOtherDevice();

    // Reads the other device's copy, so a value counts as pushed only once it has gone through the
    // exchange.
    auto pushed = otherDevice().dictionaryRepresentation();
    fnd::Dictionary expected {
        { "recTemplate", "Lecture" }, { "howToPlay", 4 }, { "howToSort", 3 }, { "isReverse", true },
        { "emailaddress1", "me@example.org" }, { "ftpserver", "ftp.example.org" }, { "ftpusername", "me" },
        { "ftpdir", "records" }, { "SenderPreffered", 2 }, { "needCreateFtpFolders", false },
    };
    for (auto const& [key, value] : expected)
        EXPECT_EQ(pushed[key], value) << key;
    // Decoded before comparing; the assertion on has_value guards the dereference that follows.
    auto map = MyMap::decode(pushed["categoriesRestoreArr"].dataValue());
    ASSERT_TRUE(map.has_value());
    EXPECT_TRUE(map->belongsTheValue("a.wav", "Work"));
    // The tone flag only goes up when the tone is off; settings that are not shared never do.
    for (char const* absent : { "isRecordingToneOFF", "splitNum", "backTime", "emailaddress2" })
        EXPECT_EQ(pushed.count(absent), 0u) << absent;
    expectNoCredentialIn(pushed);
    s.isIcloud = false;
}

// At view load a value found in the store wins over the local one, and a shared setting the store
// lacks goes up from here. For example emailaddress1 comes down as the other device's address,
// while ftpdir goes up as "uploads".
TEST_F(SettingsTest, SecondDeviceTakesTheStoresValuesAtViewLoadAndPushesTheOthers)
{
    auto& other = otherDevice();
    for (auto const& [key, value] : fnd::Dictionary {
             { "recTemplate", "Meeting" }, { "howToSort", 2 }, { "isReverse", true },
             { "emailaddress1", "them@example.org" }, { "ftpserver", "ftp.them.org" }, { "SenderPreffered", 6 },
             { "splitNum", 4 }, { "howToPlay", 5 }, { "isRecordingToneOFF", true } })
        other.setObject(key, value);
    // The other device's values must be in the store before the screen is made, because the load
    // is what takes them.
    other.synchronize();

    auto& d = UserDefaults::standard();
    d.setString("emailaddress1", "me@example.org");
    // An empty address is set on purpose: it must not be pushed, so the other device still reads a
    // null value for it below.
    d.setString("emailaddress2", "");
    d.setString("ftpdir", "uploads");
    d.setBool("needCreateFtpFolders", true);
    d.setInteger("howToPlay", 2);
    storeCredentials();
    auto& audio = C::getAudioController();
    // The store says 5 and this device plays in order 2. After the load both still hold their own
    // value: the controller keeps 2 and the store keeps 5.
    audio.setEHowToPlay(2);
    startInIcloud();

    C& s = make();
    EXPECT_EQ(audio.strTemplateRecord(), "Meeting");
    EXPECT_EQ(d.stringForKey("recTemplate"), "Meeting");
    EXPECT_EQ(s.eHowToSort, 2);
    EXPECT_TRUE(s.isReverseSelf);
    EXPECT_EQ(d.integerForKey("howToSort"), 2);
    // The load replaces a non-empty local address. A change that arrives later does not, as the
    // next test shows.
    EXPECT_EQ(d.stringForKey("emailaddress1"), "them@example.org");
    EXPECT_EQ(d.stringForKey("ftpserver"), "ftp.them.org");
    EXPECT_EQ(d.integerForKey("SenderPreffered"), 6);
    EXPECT_EQ(s.splitNum, 4);
    // splitNum selects the part size: 4 gives 25000000 bytes here, and 1 gives 5000000 in the next
    // test.
    EXPECT_EQ(s.chunkSizeSplit, 25000000u);
    EXPECT_TRUE(s.isRecordingToneOFF);
    // The play order in force stays.
    EXPECT_EQ(audio.eHowToPlay(), 2);

    exchangeWithOtherDevice();
    EXPECT_EQ(other.stringForKey("ftpdir"), "uploads");
    EXPECT_TRUE(other.boolForKey("needCreateFtpFolders"));
    EXPECT_EQ(other.objectForKey("emailaddress2"), fnd::Value());
    EXPECT_EQ(other.longLongForKey("howToPlay"), 5);
    expectNoCredentialIn(other.dictionaryRepresentation());
}

// No call to updateCloudItems is made here: the exchange itself has to bring the change to the
// screen, so this also covers the screen's listening to the store.
TEST_F(SettingsTest, ChangesFromAnotherDeviceReachTheDefaultsAndTheController)
{
    auto& other = otherDevice();
    other.setObject("isReverse", false);
    other.synchronize();
    auto& d = UserDefaults::standard();
    d.setString("emailaddress1", "mine@example.org");
    d.setInteger("splitNum", 1);
    startInIcloud();
    C& s = make();
    // Fixes the starting part size, so that the check after splitNum becomes -1 can tell "kept"
    // from "reset".
    ASSERT_EQ(s.chunkSizeSplit, 5000000u);

    for (auto const& [key, value] : fnd::Dictionary {
             { "recTemplate", "Trip" }, { "howToPlay", 1 }, { "emailaddress1", "theirs@example.org" },
             { "emailaddress2", "second@example.org" }, { "splitNum", -1 }, { "SenderPreffered", 3 },
             { "needCreateFtpFolders", true }, { "isRecordingToneOFF", true } })
        other.setObject(key, value);
    // Unlike at view load, howToPlay is now applied to the controller at once as well as written
    // to the defaults.
    exchangeWithOtherDevice();

    auto& audio = C::getAudioController();
    EXPECT_EQ(audio.strTemplateRecord(), "Trip");
    EXPECT_EQ(d.stringForKey("recTemplate"), "Trip");
    EXPECT_EQ(audio.eHowToPlay(), 1);
    EXPECT_EQ(d.integerForKey("howToPlay"), 1);
    // A non-empty local address stays; an empty one is filled.
    EXPECT_EQ(d.stringForKey("emailaddress1"), "mine@example.org");
    EXPECT_EQ(d.stringForKey("emailaddress2"), "second@example.org");
    // -1 switches splitting off and keeps the part size.
    EXPECT_EQ(s.splitNum, -1);
    EXPECT_EQ(s.chunkSizeSplit, 5000000u);
    EXPECT_EQ(d.integerForKey("splitNum"), -1);
    EXPECT_EQ(d.integerForKey("SenderPreffered"), 3);
    EXPECT_TRUE(d.boolForKey("needCreateFtpFolders"));
    EXPECT_TRUE(s.isRecordingToneOFF);
}

// Reasons 0 and 1 are taken over; 2, 3 and a missing reason are not. The last row repeats reason 0
// in local mode, where even a server change is ignored.
TEST_F(SettingsTest, OnlyServerChangesAndTheInitialSyncAreTakenOver)
{
    struct Case { std::string name; bool inIcloud; std::optional<std::int64_t> reason; bool taken; };
    for (auto const& k : std::vector<Case> {
             { "server change", true, 0, true }, { "initial sync", true, 1, true },
             { "quota violation", true, 2, false }, { "account change", true, 3, false },
             { "no reason", true, std::nullopt, false }, { "local library", false, 0, false } }) {
        SCOPED_TRACE(k.name);
        C& s = make();
        s.isIcloud = k.inIcloud;
        auto& audio = C::getAudioController();
        // The audio controller is shared by all rows, so the play order goes back to 3 each time;
        // the store's 4 then shows whether the change was taken.
        audio.setEHowToPlay(3);
        KeyValueStore::defaultStore().setObject("howToPlay", 4);
        auto change = storeChange(k.reason.value_or(0), { "howToPlay" });
        // value_or(0) would pass a missing reason off as a server change, so for that row the user
        // info is rebuilt without the changeReason entry.
        if (!k.reason)
            change.userInfo = fnd::Dictionary { { "changedKeys", fnd::Array { "howToPlay" } } };
        s.updateCloudItems(change);
        EXPECT_EQ(audio.eHowToPlay(), k.taken ? 4 : 3);
        s.isIcloud = false;
        release();
    }
}

// Each row puts one unacceptable value in the store and reports it as a server change. The rows
// stand next to accepted values: howToPlay takes 4 but not the string "4", and splitNum takes -1
// and 4 but not -2 or 6. A template name that holds a path is refused too.
TEST_F(SettingsTest, StoreValuesOutOfRangeOrOfTheWrongKindAreNotTaken)
{
    struct Case { std::string key; fnd::Value value; };
    for (auto const& [key, value] : std::vector<Case> {
             { "howToPlay", 0 }, { "howToPlay", 6 }, { "howToPlay", "4" }, { "howToSort", 9 },
             { "recTemplate", "../Record" }, { "recTemplate", 12 }, { "splitNum", 6 }, { "splitNum", -2 } }) {
        SCOPED_TRACE(key + " " + value.toJson(false));
        C& s = make();
        s.isIcloud = true;
        auto& audio = C::getAudioController();
        KeyValueStore::defaultStore().setObject(key, value);
        s.updateCloudItems(storeChange(0, { key }));
        // All four settings are compared in every row, so a refused value can't slip into a
        // neighbouring setting either. 3, 1, "Record" and 0 are the values of a fresh screen.
        EXPECT_EQ(audio.eHowToPlay(), 3);
        EXPECT_EQ(s.eHowToSort, 1);
        EXPECT_EQ(audio.strTemplateRecord(), "Record");
        EXPECT_EQ(s.splitNum, 0);
        // A refused value must not reach the defaults, where the next start would read it.
        EXPECT_TRUE(UserDefaults::standard().objectForKey(key).isNull());
        // Otherwise the bad value would still lie in the store when the next row makes its screen.
        KeyValueStore::defaultStore().removeObject(key);
        s.isIcloud = false;
        release();
    }
}

// The selection is an index, so after sorting it has to be looked up again for the same record.
// "a" starts at 0, moves to 2 when the order becomes b, c, a, and returns to 0 when that order is
// reversed.
TEST_F(SettingsTest, SortChangeFromAnotherDeviceKeepsTheSelectedRecord)
{
    writeThreeRecords();
    C& s = make();
    s.setSelected(0);   // "a"
    s.isIcloud = true;
    KeyValueStore::defaultStore().setObject("howToSort", 3);
    s.updateCloudItems(storeChange(0, { "howToSort" }));
    EXPECT_EQ(names(), (std::vector<std::string> { "b.wav", "c.wav", "a.wav" }));
    EXPECT_EQ(s.selected, 2);
    EXPECT_EQ(UserDefaults::standard().integerForKey("howToSort"), 3);

    KeyValueStore::defaultStore().setObject("isReverse", true);
    s.updateCloudItems(storeChange(0, { "isReverse" }));
    EXPECT_EQ(names(), (std::vector<std::string> { "a.wav", "c.wav", "b.wav" }));
    EXPECT_EQ(s.selected, 0);
    s.isIcloud = false;
}

TEST_F(SettingsTest, AMapFromAnotherDeviceReplacesOursTenSecondsLaterAndIsSwept)
{
    C& s = make();
    s.isIcloud = true;
    // These two cloud files are what the incoming map is swept against: a.wav is among them and
    // stays, gone.wav is not and drops out.
    s.iCloudFiles = std::make_shared<std::vector<FileRepresentation>>(std::vector<FileRepresentation> {
        FileRepresentation("/cloud/Documents/a.wav"), FileRepresentation("/cloud/Documents/b.wav") });
    s.i_files_categories = mapOf({ { "Home", { "b.wav" } } });
    auto& store = KeyValueStore::defaultStore();

    store.setObject("categoriesRestoreArr", mapOf({ { "Work", { "a.wav", "gone.wav" } } }).encode());
    // The map is taken when the change arrives but put in place ten seconds later. That is why the
    // empty map stored next does not displace it.
    s.updateCloudItems(storeChange(0, { "categoriesRestoreArr" }));
    // A map without categories that arrives meanwhile schedules its own update, which changes nothing.
    store.setObject("categoriesRestoreArr", MyMap().encode());
    s.updateCloudItems(storeChange(0, { "categoriesRestoreArr" }));

    // Stops just short of the ten seconds, at 9.9, where our own map must still be in force; the
    // next run ends at 10.1.
    fnd::RunLoop::main().runFor(9.9);
    EXPECT_TRUE(s.i_files_categories.isTheKey("Home"));
    fnd::RunLoop::main().runFor(0.2);
    EXPECT_FALSE(s.i_files_categories.isTheKey("Home"));
    EXPECT_TRUE(s.i_files_categories.belongsTheValue("a.wav", "Work"));
    EXPECT_FALSE(s.i_files_categories.belongsTheValue("gone.wav", "Work"));
    // The expected 2 is the number of files in iCloudFiles, not of the names in the map that
    // arrived.
    EXPECT_EQ(s.i_files_categories.countAllTracks(), 2);

    // Another device removed every category.
    store.removeObject("categoriesRestoreArr");
    // A missing map takes effect during the call: the categories are gone without running the
    // loop.
    s.updateCloudItems(storeChange(0, { "categoriesRestoreArr" }));
    EXPECT_EQ(s.i_files_categories.size(), 0);
    s.isIcloud = false;
}

// The delayed update must not keep or touch a screen that is gone, nor land on its successor.
TEST_F(SettingsTest, AMapUpdateDueAfterItsScreenWasReleasedDoesNothing)
{
    C& first = make();
    first.isIcloud = true;
    KeyValueStore::defaultStore().setObject("categoriesRestoreArr", mapOf({ { "Work", { "a.wav" } } }).encode());
    first.updateCloudItems(storeChange(0, { "categoriesRestoreArr" }));
    // Drops the fixture's pointer to the screen with the update still pending. The reference
    // "first" must not be used from here on.
    m_screen.reset();
    fnd::RunLoop::main().runFor(1.0);
    // A released screen is never called (the sanitizers would see it); the screen made since keeps its map.
    C& second = make();
    // With the second already run this makes eleven, past the moment when the update is due.
    fnd::RunLoop::main().runFor(10);
    EXPECT_EQ(second.i_files_categories.size(), 0);
}

// The initial sync joins both maps instead of replacing ours: Home comes from this device and Work
// from the store. The result is there when the call returns, without the ten seconds a server
// change waits.
TEST_F(SettingsTest, InitialSyncMergesTheLocalMapIntoTheStoresMap)
{
    auto& d = UserDefaults::standard();
    d.setObject("categoriesRestoreArr", mapOf({ { "Home", { "b.wav" } } }).encode());
    writeWav("b.wav", 100);
    C& s = make();
    s.isIcloud = true;
    KeyValueStore::defaultStore().setObject("categoriesRestoreArr", mapOf({ { "Work", { "a.wav" } } }).encode());
    s.updateCloudItems(storeChange(1, { "categoriesRestoreArr" }));
    EXPECT_TRUE(s.i_files_categories.belongsTheValue("a.wav", "Work"));
    EXPECT_TRUE(s.i_files_categories.belongsTheValue("b.wav", "Home"));
    s.isIcloud = false;
}

// Both ways in follow one rule: the store's password fills an empty keychain item but never
// replaces a kept one. In either case it is removed from the store and not written to the
// defaults.
TEST_F(SettingsTest, AnFtpPasswordLeftInTheStoreMovesIntoTheKeychain)
{
    struct Case { std::string name; bool atViewLoad; std::string keychainBefore; std::string keychainAfter; };
    for (auto const& k : std::vector<Case> {
             { "view load, none kept", true, "", "old-secret" },
             { "view load, one kept", true, "mine", "mine" },
             { "external change, none kept", false, "", "old-secret" },
             { "external change, one kept", false, "mine", "mine" } }) {
        SCOPED_TRACE(k.name);
        sec::KeychainItem item("ftppassword");
        // The keychain item lasts from row to row, so it is emptied before the row's own start
        // value goes in.
        item.reset();
        if (!k.keychainBefore.empty()) {
            ASSERT_TRUE(item.setData(k.keychainBefore).ok);
        }
        auto& other = otherDevice();
        other.setObject("ftppassword", "old-secret");
        other.synchronize();
        // Brings the password into this device's store before the screen exists, so the load finds
        // it there.
        exchangeWithOtherDevice();
        if (k.atViewLoad) {
            startInIcloud();
            make();
        } else {
            C& s = make();
            s.isIcloud = true;
            s.updateCloudItems(storeChange(0, { "ftppassword" }));
            s.isIcloud = false;
        }
        EXPECT_EQ(item.data(), k.keychainAfter);
        // The second exchange carries the removal up; only then can the other device see that the
        // key is gone.
        exchangeWithOtherDevice();
        EXPECT_TRUE(other.objectForKey("ftppassword").isNull());
        EXPECT_TRUE(UserDefaults::standard().objectForKey("ftppassword").isNull());
        release();
        // Puts the defaults back into local mode, so that the next row's make() does not load in
        // iCloud mode.
        UserDefaults::standard().setBool("isIcloud", false);
    }
}

}

// A sign-in redirect another device left in the store signs nobody in here: the client takes only the redirect
// of its own running sign-in.
TEST_F(SettingsTest, ASoundCloudRedirectFromTheStoreSignsNobodyIn)
{
    svc::SoundCloudClient::resetSharedForTesting();
    auto& soundCloud = svc::SoundCloudClient::shared();
    // The client gets an ID, a secret and the same redirect address as the planted one, so it
    // isn't a missing setup that keeps the account away. No sign-in is started, so there is none
    // the redirect could belong to.
    soundCloud.setClientID(std::string(32, 'a'), std::string(32, 'b'), "vornmurmurcase://oauth");
    auto& other = otherDevice();
    other.setObject("urlsoundcloud", "vornmurmurcase://oauth?code=planted&state=guess");
    other.synchronize();
    exchangeWithOtherDevice();
    C& s = make();
    s.isIcloud = true;
    s.updateCloudItems(storeChange(0, { "urlsoundcloud" }));
    s.isIcloud = false;
    // Gives a request that was wrongly started time to finish before the account is checked.
    fnd::RunLoop::main().runFor(1);
    EXPECT_FALSE(soundCloud.hasAccount());
    // The client is shared; without this its ID and redirect would carry over to later tests.
    svc::SoundCloudClient::resetSharedForTesting();
}
