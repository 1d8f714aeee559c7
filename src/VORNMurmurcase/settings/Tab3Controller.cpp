/*
 * Runs the settings for sending recordings: iCloud mirroring, mail, splitting, FTP, HTTP and the
 * sign-ins of six online services. viewDidLoad builds the cells, then fills them from the
 * settings, the keychain and the service sessions. Most taps only change fields, which setSettings
 * stores at Done. A sign-in makes a redirect listener, opens the browser, takes the answer and
 * then corrects its switch; late callbacks test a weak m_alive before they touch the tab. iCloud
 * mirroring and Dropbox auto sync exclude each other, through alerts answered in
 * clickedButtonAtIndex.
 */
#include "VORNMurmurcase/settings/Tab3Controller.h"

#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "VORNMurmurcase/export/LiveConnectClient.h"
#include "VORNMurmurcase/settings/BoxAuthorizationNavigationController.h"
#include "VORNMurmurcase/settings/SettingsKeys.h"
#include "VORNMurmurcase/settings/Tab1ControllerMain.h"
#include "VORNMurmurcase/settings/Tab2Controller.h"
#include "foundation/Analytics.h"
#include "foundation/KeyValueStore.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "net/HttpClient.h"
#include "net/RedirectListener.h"
#include "security/Keychain.h"
#include "services/BoxSession.h"
#include "services/DropboxSession.h"
#include "services/EvernoteSession.h"
#include "services/DriveService.h"
#include "services/GoogleAuthorization.h"
#include "services/SoundCloudClient.h"

using fnd::localized;

namespace {

// These tags tell clickedButtonAtIndex which question was answered, so they must differ from each
// other and from the tags of alerts that are passed on to SettingsTab.
constexpr std::int64_t kTagAutoSyncRefused = 1;
constexpr std::int64_t kTagIcloudRefused = 11;
constexpr std::int64_t kTagOverwrite = 12;

// Methods 1 to 9 are the cases of preferredSwitch, and 0 means that no way of sending is
// preferred.
bool isMethod(std::int64_t v)
{
    return v >= 0 && v <= 9;
}

// Builds a text field that a cell shows as its accessory view. The placeholder is translated here,
// so callers pass the untranslated text. Capitals and correction are off because addresses, names
// and paths must stay as typed. The Next key matches textFieldShouldReturn, which moves on to the
// following field.
std::shared_ptr<ui::TextField> makeField(std::string const& name, std::string const& placeholder,
                                         ui::TextFieldDelegate* delegate, ui::KeyboardType keyboard)
{
    auto field = ui::make<ui::TextField>(ui::Rect { 0, 0, 290, 31 });
    field->setName(name);
    field->setPlaceholder(localized(placeholder));
    field->setDelegate(delegate);
    field->setKeyboardType(keyboard);
    field->setAutocapitalizationType(ui::AutocapitalizationType::None);
    field->setAutocorrectionType(ui::AutocorrectionType::No);
    field->setReturnKeyType(ui::ReturnKeyType::Next);
    return field;
}

// A text of the key-value store, present and not empty; other kinds count as absent.
std::optional<std::string> storeText(fnd::KeyValueStore& store, std::string const& key)
{
    auto v = store.objectForKey(key);
    return v.isString() ? std::optional(v.stringValue()) : std::nullopt;
}

// A conflict: the store holds at least one of the keys, and a local value that is present, not empty and differs
// from the store's (also where the store lacks that key).
bool conflicts(fnd::KeyValueStore& store, std::vector<char const*> const& keys)
{
    // First looks for any of the keys in the store: a store that holds none of them has nothing to
    // lose, so there is no conflict whatever the local values are.
    auto& defaults = fnd::UserDefaults::standard();
    bool held = false;
    for (char const* key : keys)
        held = held || !store.objectForKey(key).isNull();
    if (!held)
        return false;
    for (char const* key : keys) {
        std::string local = defaults.stringForKey(key);
        // An empty optional differs from any string, so a key missing in the store counts as a
        // difference. With a local server "a" and a store that holds only the user name, the
        // result is true; with no local values at all it is false.
        if (!local.empty() && storeText(store, key) != local)
            return true;
    }
    return false;
}

}

Tab3Controller::Tab3Controller()
    : ui::TableViewController(ui::TableViewStyle::Grouped),
      SettingsTab(*this, { &typeid(Tab1ControllerMain), &typeid(Tab2Controller) })
{
    tabBarItem().image = ui::Image::named(skin_number == 1 ? "send_tab1.png" : "send_tab.png");
    tabBarItem().title = localized("Send");
    tabBarItem().name = "sendTab";
    setTitle(localized("Send"));
    // Read here because initAll leaves isIcloud out. setSettings writes the field even when the
    // view was never loaded, so without this line Done would turn the mirroring off.
    isIcloud = fnd::UserDefaults::standard().boolForKey("isIcloud");
    installBarButtons(true);
    initAll();
}

// Cuts the ties by which others could still call the tab: the Box observers, a running Google
// lookup and the delegate pointer of the alerts kept in m_alerts, which may still be on screen.
Tab3Controller::~Tab3Controller()
{
    for (char const* name : { svc::BoxSession::kDidBecomeAuthenticated, svc::BoxSession::kDidReceiveAuthenticationError,
                              svc::BoxSession::kDidReceiveRefreshError })
        fnd::NotificationCenter::defaultCenter().removeObserver(this, name);
    if (m_googleDiscovery)
        m_googleDiscovery->cancel();
    for (auto& alert : m_alerts)
        alert->setDelegate(nullptr);
}

// Loads the fields that setSettings writes whether or not the view was loaded, so that Done in
// another tab stores them as they were. An unknown method becomes 0.
void Tab3Controller::initAll()
{
    auto& defaults = fnd::UserDefaults::standard();
    auto method = defaults.integerForKey("SenderPreffered");
    indSwitch = isMethod(method) ? std::int32_t(method) : 0;
    shareSoundCloud = defaults.boolForKey("shareSoundCloud");
    needCreateFtpFolders = defaults.boolForKey("needCreateFtpFolders");
    isSendMailAsZip = defaults.boolForKey("isSendMailAsZip");
    isSendGoogleDriveAsZip = defaults.boolForKey("isSendGoogleDriveAsZip");
    // The value is read as an object to tell a missing key from a stored number. Missing gives 2,
    // the row for 10 Mb; -1 to 5 are kept, where -1 means no row is marked; anything else, such as
    // 7, becomes -1.
    auto split = defaults.objectForKey("splitNum");
    if (split.isNull())
        splitNum = 2;
    else if (split.intValue() >= -1 && split.intValue() <= 5)
        splitNum = std::int32_t(split.intValue());
    else
        splitNum = -1;
}

// Maps a method number to its switch, the same numbers makeCells hands to pref. For 0 or an
// unknown number the result is a null pointer, so callers that use it directly have to start at 1.
std::shared_ptr<ui::Switch>& Tab3Controller::preferredSwitch(std::int32_t method)
{
    static std::shared_ptr<ui::Switch> none;
    switch (method) {
    case 1: return prefferedEmailSwitch;
    case 2: return prefferedFtpSwitch;
    case 3: return prefferedHTTPSwitch;
    case 4: return prefferedSoundCloudSwitch;
    case 5: return prefferedGoogleDriveSwitch;
    case 6: return prefferedDropBoxSwitch;
    case 7: return prefSkyDriveSwitch;
    case 8: return prefBOXSwitch;
    case 9: return prefEvernoteSwitch;
    default: return none;
    }
}

// Creates the switches and fields first and then the cells that carry them. It has to run before
// anything sets a switch or calls checkSplitRow, as until then those pointers are null and m_cells
// is empty.
void Tab3Controller::makeCells()
{
    // One handler serves the nine preferred switches: the method number is captured by value, so
    // preferredChanged knows which switch was moved.
    auto pref = [this](char const* name, std::int32_t method) {
        return settings::namedSwitch(name, [this, method](bool on) { preferredChanged(method, on); });
    };
    icloudSwitch = settings::namedSwitch("switchIcloud", [this](bool on) { switchIcloud(on); });
    address1Text = makeField("address1Text", "Email address1", this, ui::KeyboardType::EmailAddress);
    address2Text = makeField("address2Text", "Email address2", this, ui::KeyboardType::EmailAddress);
    address3Text = makeField("address3Text", "Email address3", this, ui::KeyboardType::EmailAddress);
    prefferedEmailSwitch = pref("prefferedEmailSwitch", 1);
    mailZipSwitch = settings::namedSwitch("mailZipSwitch", [this](bool on) { isSendMailAsZip = on; });
    serverNameText = makeField("serverNameText", "Server name", this, ui::KeyboardType::URL);
    usernameText = makeField("usernameText", "Username", this, ui::KeyboardType::Default);
    passwordText = makeField("passwordText", "Password", this, ui::KeyboardType::Default);
    passwordText->setSecureTextEntry(true);
    dirText = makeField("dirText", "Directory", this, ui::KeyboardType::Default);
    // The directory is the last entry of fieldsInOrder, where Return closes the keyboard instead
    // of moving on, so its key reads Done.
    dirText->setReturnKeyType(ui::ReturnKeyType::Done);
    prefferedFtpSwitch = pref("prefferedFtpSwitch", 2);
    createFtpFoldersSwitch = settings::namedSwitch("createFtpFoldersSwitch", [this](bool on) { needCreateFtpFolders = on; });
    // This switch writes its setting at once and has no field, so leaving without Done does not
    // take it back, unlike the folder switch before it.
    overwriteSwitch = settings::namedSwitch("overwriteSwitch", [](bool on) {
        fnd::UserDefaults::standard().setBool("isOverwriteFtp", on);
    });
    prefferedHTTPSwitch = pref("prefferedHTTPSwitch", 3);
    // The account switches show the sign-in state; signing in and out comes with the sign-in flows.
    authSoundCloudSwith = settings::namedSwitch("authSoundCloudSwith", [this](bool on) { switchSoundCloudAuth(on); });
    soundCloudShareSwitch = settings::namedSwitch("soundCloudShareSwitch", [this](bool on) { shareSoundCloud = on; });
    prefferedSoundCloudSwitch = pref("prefferedSoundCloudSwitch", 4);
    switchGoogleDrAuth = settings::namedSwitch("switchGoogleDrAuth", [this](bool on) { switchGoogleDriveAuth(on); });
    prefferedGoogleDriveSwitch = pref("prefferedGoogleDriveSwitch", 5);
    gogleZipSwitch = settings::namedSwitch("gogleZipSwitch", [this](bool on) { isSendGoogleDriveAsZip = on; });
    switchDropBoxAuth = settings::namedSwitch("switchDropBoxAuth", [this](bool on) { switchDropBoxAuthAction(on); });
    prefferedDropBoxSwitch = pref("prefferedDropBoxSwitch", 6);
    syncDrBoxSwitch = settings::namedSwitch("syncDrBoxSwitch", [this](bool on) { syncDrBoxSwitchAction(on); });
    authSkyDriveSwitch = settings::namedSwitch("authSkyDriveSwitch", [this](bool on) { authActionSwitchSkyDrive(on); });
    prefSkyDriveSwitch = pref("prefSkyDriveSwitch", 7);
    authBOXSwitch = settings::namedSwitch("authBOXSwitch", [this](bool on) { switchBOXAuth(on); });
    prefBOXSwitch = pref("prefBOXSwitch", 8);
    authEvernoteSwitch = settings::namedSwitch("authEvernoteSwitch", [this](bool on) { switchEvernotrAuth(on); });
    prefEvernoteSwitch = pref("prefEvernoteSwitch", 9);

    auto preferred = localized("Preferred");
    auto auth = localized("Authentication");
    // The outer index is the table section and the inner one the row. The order must match
    // kRowsPerSection and the headers of titleForHeader, and the split rows must stay section 2,
    // because checkSplitRow and didSelectRow address them by that number. Within them the row
    // index is also the stored value: 0 is 1 Mb, 4 is 25 Mb and 5 is No split.
    m_cells = {
        { settings::fixedCell("iCloudCell", localized("iCloud"), icloudSwitch) },
        { settings::fixedCell("email1Cell", "", address1Text), settings::fixedCell("email2Cell", "", address2Text),
          settings::fixedCell("email3Cell", "", address3Text), settings::fixedCell("prefferedEmailCell", preferred, prefferedEmailSwitch),
          settings::fixedCell("mailZipCell", localized("Send as zip"), mailZipSwitch) },
        { settings::fixedCell("splitBy1Cell", localized("Split by 1 Mb")), settings::fixedCell("splitBy5Cell", localized("Split by 5 Mb")),
          settings::fixedCell("splitByCell10", localized("Split by 10 Mb")),
          settings::fixedCell("splitBy15Cell", localized("Split by 15 Mb")),
          settings::fixedCell("splitBy25Cell", localized("Split by 25 Mb")), settings::fixedCell("nosplitCell", localized("No split")) },
        { settings::fixedCell("serverCell", "", serverNameText), settings::fixedCell("userNmaeCell", "", usernameText),
          settings::fixedCell("passwordCell", "", passwordText), settings::fixedCell("dirCell", "", dirText),
          settings::fixedCell("prefferedFtpCell", preferred, prefferedFtpSwitch),
          settings::fixedCell("createFtpFoldersCell", localized("Create Ftp folders"), createFtpFoldersSwitch),
          settings::fixedCell("overwriteFtpCell", localized("Overwrite"), overwriteSwitch) },
        { settings::fixedCell("prefferedHTTPCell", preferred, prefferedHTTPSwitch) },
        { settings::fixedCell("authSoundCloud", auth, authSoundCloudSwith),
          settings::fixedCell("soundCloudShareCell", localized("Public"), soundCloudShareSwitch),
          settings::fixedCell("prefferedSoundCloudCell", preferred, prefferedSoundCloudSwitch) },
        { settings::fixedCell("googleDriveAuthCell", auth, switchGoogleDrAuth),
          settings::fixedCell("prefferedGoogleDriveCell", preferred, prefferedGoogleDriveSwitch),
          settings::fixedCell("gogleZipCell", localized("Send as zip"), gogleZipSwitch) },
        { settings::fixedCell("dropBoxAuthCell", auth, switchDropBoxAuth),
          settings::fixedCell("prefferedDropBoxCell", preferred, prefferedDropBoxSwitch),
          settings::fixedCell("syncDropBoxCell", localized("Auto Sync"), syncDrBoxSwitch) },
        { settings::fixedCell("authSkyDriveCell", auth, authSkyDriveSwitch),
          settings::fixedCell("prefSkyDriveCell", preferred, prefSkyDriveSwitch) },
        { settings::fixedCell("authBOXCell", auth, authBOXSwitch), settings::fixedCell("prefBOXCell", preferred, prefBOXSwitch) },
        { settings::fixedCell("authEvernoteCell", auth, authEvernoteSwitch),
          settings::fixedCell("prefEvernoteCell", preferred, prefEvernoteSwitch) },
    };
    for (auto& section : m_cells)
        for (auto& cell : section) {
            cell->setBackgroundColor(cellBackground());
            cell->setOpaque(true);
        }
}

void Tab3Controller::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    auto& defaults = fnd::UserDefaults::standard();
    tableView()->setName("sendSettingsTable");
    applyLook();
    // Cleared first because the reading further down has no branch for a number out of range; such
    // a number then leaves -1, the same result as in initAll.
    splitNum = -1;
    makeCells();

    // The client can be absent here, and the switch then shows signed out.
    auto oneDrive = VORNMP3MurmurcaseViewControlleriPhone::getLiveConnectClient();
    authSkyDriveSwitch->setOn(oneDrive && oneDrive->hasSession());

    // Pairs each field with its key; setSettings uses the same pairs to write. A missing value, or
    // one that is not a string, leaves the field empty.
    for (auto [field, key] : { std::pair { address1Text, "emailaddress1" }, { address2Text, "emailaddress2" },
                               { address3Text, "emailaddress3" }, { serverNameText, "ftpserver" },
                               { usernameText, "ftpusername" }, { dirText, "ftpdir" } })
        if (auto v = defaults.objectForKey(key); v.isString())
            field->setText(v.stringValue());
    // The password is kept in the keychain and not with the other FTP values, so it is loaded
    // apart from the loop above.
    passwordText->setText(sec::KeychainItem(settings::kFtpPasswordItem).data());

    auto method = defaults.integerForKey("SenderPreffered");
    indSwitch = isMethod(method) ? std::int32_t(method) : 0;
    // At most one switch comes on, and with indSwitch 0 none does. The loop starts at 1 because
    // method 0 has no switch.
    for (std::int32_t m = 1; m < kMethods; ++m)
        preferredSwitch(m)->setOn(m == indSwitch);

    authSoundCloudSwith->setOn(svc::SoundCloudClient::shared().hasAccount());
    shareSoundCloud = defaults.boolForKey("shareSoundCloud");
    soundCloudShareSwitch->setOn(shareSoundCloud);

    // Auto sync needs a linked account, so its switch is usable only then. While auto sync is on,
    // Dropbox cannot also be the preferred way, so that switch is locked, as it is after a YES in
    // clickedButtonAtIndex.
    if (svc::DropboxSession::shared().isLinked()) {
        switchDropBoxAuth->setOn(true);
        syncDrBoxSwitch->setEnabled(true);
        if (defaults.boolForKey("isAutoDropBox")) {
            syncDrBoxSwitch->setOn(true);
            prefferedDropBoxSwitch->setEnabled(false);
        } else {
            syncDrBoxSwitch->setOn(false);
        }
    } else {
        switchDropBoxAuth->setOn(false);
        syncDrBoxSwitch->setOn(false);
        syncDrBoxSwitch->setEnabled(false);
    }

    authBOXSwitch->setOn(svc::BoxSession::shared().isAuthorized());
    // The session may post from elsewhere: the handlers always run later on the main loop, never waited for.
    auto& center = fnd::NotificationCenter::defaultCenter();
    // A weak pointer to m_alive tells a late callback whether the tab still exists. Removing the
    // observers in the destructor stops new notifications, but work already posted to the main
    // loop would still run and use a dead this without the test.
    std::weak_ptr<bool> alive = m_alive;
    using Handler = void (Tab3Controller::*)(fnd::Notification const&);
    for (auto [name, handler] : { std::pair<char const*, Handler> { svc::BoxSession::kDidBecomeAuthenticated,
                                                                   &Tab3Controller::boxAPIAuthenticationDidSucceed },
                                  { svc::BoxSession::kDidReceiveAuthenticationError,
                                    &Tab3Controller::boxAPIAuthenticationDidFail },
                                  { svc::BoxSession::kDidReceiveRefreshError, &Tab3Controller::boxAPIInitiateLogin } })
        center.addObserver(
            this, name,
            [this, alive, handler](fnd::Notification const& n) {
                // The notification is captured by value, since the posted work runs after the
                // observer call has returned.
                fnd::RunLoop::main().post([this, alive, handler, n] {
                    if (alive.lock())
                        (this->*handler)(n);
                });
            },
            &svc::BoxSession::shared());
    authEvernoteSwitch->setOn(svc::EvernoteSession::shared().isAuthenticated());

    isSendMailAsZip = defaults.boolForKey("isSendMailAsZip");
    mailZipSwitch->setOn(isSendMailAsZip);
    isSendGoogleDriveAsZip = defaults.boolForKey("isSendGoogleDriveAsZip");
    gogleZipSwitch->setOn(isSendGoogleDriveAsZip);
    needCreateFtpFolders = defaults.boolForKey("needCreateFtpFolders");
    createFtpFoldersSwitch->setOn(needCreateFtpFolders);

    // Same rule as in initAll: a missing value gives 2, the 10 Mb row. The marks are drawn right
    // after, when both the number and the cells are ready.
    auto split = defaults.objectForKey("splitNum");
    if (split.isNull())
        splitNum = 2;
    else if (split.intValue() >= -1 && split.intValue() <= 5)
        splitNum = std::int32_t(split.intValue());
    checkSplitRow();

    isIcloud = defaults.boolForKey("isIcloud");
    icloudSwitch->setOn(isIcloud);
    overwriteSwitch->setOn(defaults.boolForKey("isOverwriteFtp"));
    // Comes after makeCells so that updateUI finds the Google Drive switch and can show the
    // authorisation read from the keychain.
    loadState();
}

// Marks the row whose index equals splitNum and clears the other five; with -1 all six are
// cleared. It needs the cells of section 2.
void Tab3Controller::checkSplitRow()
{
    for (std::int64_t r = 0; r < 6; ++r)
        m_cells[2][std::size_t(r)]->setAccessoryType(r == splitNum ? ui::CellAccessory::Checkmark
                                                                   : ui::CellAccessory::None);
}

// The first eleven sections take their count from the table, which has to agree with m_cells. A
// higher section reports two rows, for which cellForRow hands out plain reusable cells.
std::int64_t Tab3Controller::numberOfRows(ui::TableView&, std::int64_t section)
{
    if (section < 0)
        return 0;
    return section < 11 ? kRowsPerSection[section] : 2;
}

std::string Tab3Controller::titleForHeader(ui::TableView&, std::int64_t section)
{
    static char const* const headers[] = { "iCloud", "E-mail settings", "", "Ftp settings", "HTTP settings",
                                           "SoundCloud settings", "Google Drive settings", "DropBox settings",
                                           "SkyDrive settings", "Box settings", "Evernote settings" };
    // The split section has an empty title, as its rows carry on the mail settings; the test on
    // the first character returns an empty string for it without a translation lookup.
    if (section < 0 || section >= 11 || !*headers[section])
        return {};
    return localized(headers[section]);
}

void Tab3Controller::willDisplayHeaderView(ui::TableView&, ui::View& header, std::int64_t)
{
    if (auto* h = dynamic_cast<ui::TableViewHeaderFooterView*>(&header))
        h->textLabel().setTextColor(headerText());
}

// Serves the cells built by makeCells, so a row keeps its switch or text while it is scrolled out
// of sight. The bounds come from m_cells itself, and a position outside it gets a blank cell.
std::shared_ptr<ui::TableViewCell> Tab3Controller::cellForRow(ui::TableView& table, ui::IndexPath indexPath)
{
    if (indexPath.section >= 0 && indexPath.section < std::int64_t(m_cells.size()) && indexPath.row >= 0
        && indexPath.row < std::int64_t(m_cells[std::size_t(indexPath.section)].size()))
        return m_cells[std::size_t(indexPath.section)][std::size_t(indexPath.row)];
    auto cell = table.dequeueReusableCell("Cell");
    return cell ? cell : ui::make<ui::TableViewCell>(ui::CellStyle::Default, "Cell");
}

// Only the split rows react to a tap; the others work through their switch or field. Tapping the
// marked row clears the choice: with splitNum 2, row 2 gives -1 and row 3 gives 3. The number is
// stored later, by setSettings.
void Tab3Controller::didSelectRow(ui::TableView& table, ui::IndexPath indexPath)
{
    if (indexPath.section != 2) {
        table.deselectRow(indexPath, false);
        return;
    }
    table.deselectRow(indexPath, true);
    splitNum = indexPath.row == splitNum ? -1 : std::int32_t(indexPath.row);
    checkSplitRow();
}

// Keeps at most one preferred way. indSwitch is set before the loop, so an off report from one of
// the other switches would not match it and the new choice would stand. Turning off the preferred
// switch leaves 0, no preference; turning off another one changes nothing.
void Tab3Controller::preferredChanged(std::int32_t method, bool on)
{
    if (on) {
        indSwitch = method;
        for (std::int32_t m = 1; m < kMethods; ++m)
            if (m != method)
                preferredSwitch(m)->setOn(false, true);
    } else if (indSwitch == method) {
        indSwitch = 0;
    }
}

// The order in which Return walks through the fields. textFieldShouldReturn relies on index 2
// being the last mail address and on the directory being last.
std::vector<ui::TextField*> Tab3Controller::fieldsInOrder() const
{
    return { address1Text.get(), address2Text.get(), address3Text.get(), serverNameText.get(), usernameText.get(),
             passwordText.get(), dirText.get() };
}

// Finds the row by comparing the accessory view with the field's address, so it follows any change
// in the order of m_cells. A field that sits in no cell gives row 0 of section 0.
ui::IndexPath Tab3Controller::rowOf(ui::TextField const& field) const
{
    for (std::size_t s = 0; s < m_cells.size(); ++s)
        for (std::size_t r = 0; r < m_cells[s].size(); ++r)
            if (m_cells[s][r]->accessoryView() == &field)
                return ui::IndexPath::make(std::int64_t(r), std::int64_t(s));
    return ui::IndexPath::make(0, 0);
}

bool Tab3Controller::textFieldShouldReturn(ui::TextField& field)
{
    // The loop stops one short of the end, so fields[i + 1] exists. From the first address (index
    // 0) the keyboard goes to the second; the third address (index 2) and the directory (index 6)
    // fall through to the end, where the keyboard closes.
    auto fields = fieldsInOrder();
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
        // The next field of the same group takes the keyboard, and its own row comes into sight.
        if (fields[i] == &field && (i != 2)) {
            tableView()->scrollToRow(rowOf(*fields[i + 1]), ui::ScrollPosition::Bottom, true);
            tableView()->layoutIfNeeded();
            fields[i + 1]->becomeFirstResponder();
            return false;
        }
    }
    field.resignFirstResponder();
    return false;
}

// Puts field and switch back together, so that Done stores the mirroring as off after a refusal.
void Tab3Controller::refuseIcloud()
{
    isIcloud = false;
    icloudSwitch->setOn(false, true);
}

// Turning off changes only the field. Turning on is refused while Dropbox auto sync is stored as
// on, asks first when the store holds other mail or FTP values, and otherwise sets the field at
// once. Nothing is mirrored before setSettings runs.
void Tab3Controller::switchIcloud(bool on)
{
    auto& defaults = fnd::UserDefaults::standard();
    if (!on) {
        isIcloud = false;
        fnd::Analytics::logEvent("iCloud OFF");
        return;
    }
    // The alert is kept in m_alerts so that the destructor can take back its delegate, which is
    // this tab. Title, message and cancel text are translated here, while the other buttons must
    // come in translated.
    auto show = [this](std::string const& title, std::string const& message, std::vector<std::string> others,
                       std::string const& cancel, std::int64_t tag) {
        auto alert = std::make_shared<ui::AlertView>(localized(title), localized(message), this, localized(cancel),
                                                     std::move(others));
        alert->setTag(tag);
        m_alerts.push_back(alert);
        alert->show();
    };
    if (defaults.boolForKey("isAutoDropBox")) {
        show("Sync alert", "In order to turn on the iCloud please turn off auto sync for Dropbox", {}, "Ok",
             kTagIcloudRefused);
        return;
    }
    fnd::Analytics::logEvent("iCloud ON");
    auto& store = fnd::KeyValueStore::defaultStore();
    // Mail and FTP are compared separately because the alert names what would be overwritten. What
    // is at stake is the store's copy: at Done, setSettings puts the contents of the fields over
    // it.
    bool const mail = conflicts(store, { "emailaddress1", "emailaddress2", "emailaddress3" });
    bool ftp = conflicts(store, { "ftpserver", "ftpusername", "ftpdir" });
    // A plain password an earlier version left in the store is compared with the keychain's, never copied.
    if (auto legacy = storeText(store, settings::kFtpPasswordItem))
        ftp = ftp || *legacy != sec::KeychainItem(settings::kFtpPasswordItem).data();
    // The single extra button follows the cancel button, so Overwrite arrives as index 1 in
    // clickedButtonAtIndex.
    std::vector<std::string> const buttons { localized("Overwrite") };
    if (mail && ftp)
        show("Overwrite FTP and E-mail", "FTP and E-mail settings will be overwritten", buttons, "Cancel", kTagOverwrite);
    else if (mail)
        show("Overwrite E-mail", "E-mail settings will be overwritten", buttons, "Cancel", kTagOverwrite);
    else if (ftp)
        show("Overwrite FTP", "FTP settings will be overwritten", buttons, "Cancel", kTagOverwrite);
    else
        isIcloud = true;
}

// Turning off is stored at once and makes Dropbox available as the preferred way again. Turning on
// stores nothing here: it is refused while the settings hold iCloud as on, and otherwise waits for
// the answer to the alert.
void Tab3Controller::syncDrBoxSwitchAction(bool on)
{
    auto& defaults = fnd::UserDefaults::standard();
    if (!on) {
        defaults.setBool("isAutoDropBox", false);
        prefferedDropBoxSwitch->setEnabled(true);
        return;
    }
    if (defaults.boolForKey("isIcloud")) {
        auto alert = std::make_shared<ui::AlertView>(localized("Sync alert"),
                                                     localized("In order to turn on the auto Dropbox please turn off iCloud"),
                                                     this, localized("Ok"));
        alert->setTag(kTagAutoSyncRefused);
        m_alerts.push_back(alert);
        alert->show();
        return;
    }
    // This alert gets no tag; clickedButtonAtIndex knows it by its message, so the text key must
    // be the same in both places.
    auto alert = std::make_shared<ui::AlertView>("", localized("Dr Box first sync"), this, localized("NO"),
                                                 std::vector<std::string> { localized("YES") });
    m_alerts.push_back(alert);
    alert->show();
}

// Takes the answers to this tab's questions. Tags are tested before the message, and an alert that
// matches none of them goes to SettingsTab, whose own questions would otherwise stay unanswered.
void Tab3Controller::clickedButtonAtIndex(ui::AlertView& alert, std::int64_t index)
{
    if (alert.tag() == kTagAutoSyncRefused) {
        syncDrBoxSwitch->setOn(false, true);
    } else if (alert.tag() == kTagIcloudRefused) {
        refuseIcloud();
    } else if (alert.tag() == kTagOverwrite) {
        if (index == 1)
            isIcloud = true;
        else
            refuseIcloud();
    } else if (alert.message() == localized("Dr Box first sync")) {
        // YES stores auto sync at once. If Dropbox was the preferred method (6), the preference
        // falls back to 0 and its switch goes off, since the two cannot be combined; then that
        // switch is locked.
        if (index == 1) {
            fnd::UserDefaults::standard().setBool("isAutoDropBox", true);
            if (indSwitch == 6) {
                indSwitch = 0;
                prefferedDropBoxSwitch->setOn(false, true);
            }
            prefferedDropBoxSwitch->setEnabled(false);
        } else {
            // Nothing is written; the switch shows that at once.
            syncDrBoxSwitch->setOn(false, true);
        }
    } else {
        SettingsTab::clickedButtonAtIndex(alert, index);
    }
}

// Stores the tab's values at Done. iCloud comes first because it decides whether the values after
// it are also written to the key-value store.
void Tab3Controller::setSettings()
{
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setBool("isIcloud", isIcloud);
    bool const mirror = defaults.boolForKey("isIcloud");
    auto& store = fnd::KeyValueStore::defaultStore();

    // The fields exist only after the view has loaded. If the tab was never shown, the stored
    // addresses, FTP values and password stay as they are, while the fields loaded by initAll are
    // still written below.
    if (isViewLoaded() && address1Text) {
        for (auto [field, key] : { std::pair { address1Text, "emailaddress1" }, { address2Text, "emailaddress2" },
                                   { address3Text, "emailaddress3" }, { serverNameText, "ftpserver" },
                                   { usernameText, "ftpusername" }, { dirText, "ftpdir" } }) {
            // An emptied field removes the key in the settings, and in the store too when
            // mirroring, so no empty text is left behind to be taken for a value.
            if (field->text().empty()) {
                defaults.removeObject(key);
                if (mirror)
                    store.removeObject(key);
            } else {
                defaults.setString(key, field->text());
                if (mirror)
                    store.setObject(key, field->text());
            }
        }
        // The password goes to the keychain only; an emptied field deletes it.
        sec::KeychainItem password(settings::kFtpPasswordItem);
        // A failure to keep the password is logged and does not stop the rest from being stored.
        auto status = passwordText->text().empty() ? password.reset() : password.setData(passwordText->text());
        if (!status)
            fnd::logLine("The FTP password could not be kept in the keychain: " + status.message);
    }

    defaults.setInteger("SenderPreffered", isMethod(indSwitch) ? indSwitch : 0);
    // A cleared choice is stored as -1, which initAll keeps, whereas a missing key would come back
    // as 2.
    defaults.setInteger("splitNum", splitNum);
    if (mirror) {
        store.setObject("SenderPreffered", std::int64_t(isMethod(indSwitch) ? indSwitch : 0));
        store.setObject("splitNum", std::int64_t(splitNum));
    }
    defaults.setBool("needCreateFtpFolders", needCreateFtpFolders);
    defaults.setBool("isSendMailAsZip", isSendMailAsZip);
    defaults.setBool("isSendGoogleDriveAsZip", isSendGoogleDriveAsZip);
    // Of the four flags stored from here on, only this one is mirrored; the two zip flags and the
    // SoundCloud one stay on this device.
    if (mirror)
        store.setObject("needCreateFtpFolders", needCreateFtpFolders);
    defaults.setBool("shareSoundCloud", shareSoundCloud);
}

// The account decides what happens, not the position of the switch: with an account the access is
// removed, without one a sign-in starts. The switch is then corrected to the result.
void Tab3Controller::switchSoundCloudAuth(bool)
{
    auto& client = svc::SoundCloudClient::shared();
    if (client.hasAccount()) {
        client.removeAccess();
        authSoundCloudSwith->setOn(false);
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    // Shared by every way the sign-in can fail before the client answers: no listener, a refused
    // redirect or no redirect in time.
    auto off = [this, alive] {
        if (alive.lock())
            authSoundCloudSwith->setOn(false);
    };
    // A refused redirect (another state, a replay) ends the flow as the browser never coming back does.
    m_soundCloudRedirect = net::RedirectListener::make(
        "/soundcloud",
        [off](std::string const& url) {
            bool const taken = svc::SoundCloudClient::shared().handleRedirectURL(url);
            if (!taken)
                off();
            return taken;
        },
        off);
    if (!m_soundCloudRedirect) {
        off();
        return;
    }
    // The client needs the listener's address before it asks for access, as the browser is to come
    // back there.
    client.setRedirectURL(m_soundCloudRedirect->redirectURI());
    client.requestAccess([](std::string const& url) { return ui::Application::shared().openURL(url); },
                         [this, alive](fnd::Status status) {
                             // Success needs both a good status and an account that is really
                             // there; anything else shows the switch as off.
                             if (alive.lock())
                                 authSoundCloudSwith->setOn(status.ok && svc::SoundCloudClient::shared().hasAccount());
                         });
}

// As with SoundCloud, an existing session means sign out and no session means sign in, whatever
// the switch says.
void Tab3Controller::authActionSwitchSkyDrive(bool)
{
    auto client = VORNMP3MurmurcaseViewControlleriPhone::getLiveConnectClient();
    if (client->hasSession()) {
        client->logout("logout");
        authSkyDriveSwitch->setOn(false);
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    auto shown = [this, alive](bool on) {
        if (alive.lock())
            authSkyDriveSwitch->setOn(on);
    };
    // The handler holds the client strongly, so the client is still there when the browser comes
    // back, even if the tab is not.
    m_oneDriveRedirect = net::RedirectListener::make(
        "/onedrive",
        [client, shown](std::string const& url) {
            bool const taken = client->handleRedirectURL(url);
            if (!taken)
                shown(false);
            return taken;
        },
        [shown] { shown(false); });
    if (!m_oneDriveRedirect) {
        shown(false);
        return;
    }
    // The completion holds the client weakly: a client that keeps its own callback would otherwise
    // keep itself alive. The switch goes on only if the sign-in succeeded, the client still exists
    // and its user state is "signin", the word passed with this login; the sign-out above passes
    // "logout".
    client->login({ "wl.signin", "wl.basic", "wl.skydrive", "wl.offline_access", "wl.skydrive_update" },
                  m_oneDriveRedirect->redirectURI(),
                  [](std::string const& url) { return ui::Application::shared().openURL(url); }, "signin",
                  [weak = std::weak_ptr<LiveConnectClient>(client), shown](bool signedIn) {
                      auto c = weak.lock();
                      shown(signedIn && c && c->userState() == "signin");
                  });
}

// Sets the field directly and not through setAuthorization, so what was just read is not saved
// again. An empty keychain item leaves no authorisation.
void Tab3Controller::loadState()
{
    sec::KeychainItem item(settings::kGoogleAuthorizationItem);
    authorization = item.hasData() ? svc::GoogleAuthorization::fromKeychainData(item.data()) : std::nullopt;
    updateUI();
}

void Tab3Controller::setAuthorization(std::optional<svc::GoogleAuthorization> next)
{
    // Authorisations are compared by their saved form, with none counting as empty text. Setting
    // the same one again, or none over none, therefore ends here without a keychain write or a
    // change of the authorizer.
    auto text = [](std::optional<svc::GoogleAuthorization> const& a) { return a ? a->toKeychainData() : std::string(); };
    if (text(next) == text(authorization))
        return;
    authorization = std::move(next);
    // The Drive service gets the new authorizer, or none after a sign-out, before the keychain and
    // the switch follow in stateChanged.
    svc::DriveService::shared().setAuthorizer(authorization);
    stateChanged();
}

void Tab3Controller::stateChanged()
{
    saveState();
    updateUI();
}

// Only an authorisation that can still authorise is kept; none, or one that no longer can, deletes
// the keychain item, so loadState does not bring it back.
void Tab3Controller::saveState()
{
    sec::KeychainItem item(settings::kGoogleAuthorizationItem);
    auto status = authorization && authorization->canAuthorize() ? item.setData(authorization->toKeychainData())
                                                                 : item.reset();
    if (!status)
        fnd::logLine("The Google Drive sign-in could not be kept in the keychain: " + status.message);
}

void Tab3Controller::updateUI()
{
    // Before makeCells has run there is no switch, and the change then concerns the field and the
    // keychain alone.
    if (switchGoogleDrAuth)
        switchGoogleDrAuth->setOn(authorization && authorization->canAuthorize());
}

// Signs out if the authorisation is usable. Otherwise the sign-in runs in stages: look up the
// service's endpoints, listen for the redirect, open the browser and exchange the answer. The
// stages that can be cancelled are held in m_googleDiscovery and m_googleFlow, so a second tap can
// end the first attempt.
void Tab3Controller::switchGoogleDriveAuth(bool)
{
    if (authorization && authorization->canAuthorize()) {
        // Setting none does the whole sign-out: the service loses its authorizer, the keychain
        // item is deleted and the switch goes off.
        setAuthorization(std::nullopt);
        return;
    }
    if (m_googleDiscovery)
        m_googleDiscovery->cancel();
    // A new sign-in replaces one still waiting for the browser.
    if (auto flow = std::exchange(m_googleFlow, nullptr))
        flow->cancel();
    // Texts from the service key file take precedence; an empty one falls back to the built-in
    // issuer here and to the discovered endpoints below.
    auto keys = serviceKeyTexts(serviceKeysFilePath());
    std::string const issuer = keys["googleIssuer"].empty() ? svc::GoogleServiceConfiguration::kIssuer : keys["googleIssuer"];
    std::weak_ptr<bool> alive = m_alive;
    // Every way the sign-in ends: the authorisation it reached, or none.
    auto finish = [this, alive](std::optional<svc::GoogleAuthorization> reached) {
        if (!alive.lock())
            return;
        // setAuthorization returns early when nothing changed, for example when a failed sign-in
        // leaves none as before. The switch has already been moved by the tap, so updateUI is
        // called once more to put it right.
        setAuthorization(std::move(reached));
        updateUI();
    };
    // The lambda owns a copy of keys and is mutable because looking up with [] may add a missing
    // entry.
    m_googleDiscovery = svc::GoogleServiceConfiguration::discover(
        issuer, [this, alive, keys, finish](std::optional<svc::GoogleServiceConfiguration> configuration) mutable {
            if (!alive.lock())
                return;
            // The lookup is over, so its handle is dropped and neither the destructor nor a later
            // tap cancels it.
            m_googleDiscovery.reset();
            if (!configuration)
                return finish(std::nullopt);
            svc::GoogleAuthorizationRequest request;
            request.authorizationEndpoint = keys["googleAuthorizeURL"].empty() ? configuration->authorizationEndpoint
                                                                               : keys["googleAuthorizeURL"];
            request.tokenEndpoint = keys["googleTokenURL"].empty() ? configuration->tokenEndpoint : keys["googleTokenURL"];
            request.clientID = keys["googleClientId"];
            request.scopes = { "openid", "profile", "https://www.googleapis.com/auth/drive.file",
                               "https://www.googleapis.com/auth/drive", "https://www.googleapis.com/auth/drive.appdata" };
            // A refused redirect (another state, a replay) or none in time ends the flow with no authorisation.
            auto end = [this, alive] {
                // The member is emptied before the flow is cancelled, so anything the cancelling
                // sets off finds no flow and cannot cancel it twice.
                if (alive.lock())
                    if (auto flow = std::exchange(m_googleFlow, nullptr))
                        flow->cancel();
            };
            m_googleRedirect = net::RedirectListener::make(
                "/google",
                [this, alive, end](std::string const& url) {
                    // The order of the tests matters: m_googleFlow belongs to the tab and may be
                    // read only once alive is known to hold. With no flow waiting the redirect is
                    // refused.
                    bool const taken = alive.lock() && m_googleFlow && m_googleFlow->resumeExternalUserAgentFlowWithURL(url);
                    if (taken)
                        m_googleFlow.reset();
                    else
                        end();
                    return taken;
                },
                end);
            if (!m_googleRedirect)
                return finish(std::nullopt);
            // The address is known only once the listener exists, and it must be in the request
            // before that is moved into the flow.
            request.redirectURL = m_googleRedirect->redirectURI();
            // The flow is kept in the member so that the redirect handler above can resume it with
            // the browser's answer; the result then reaches setAuthorization through finish.
            m_googleFlow = svc::GoogleAuthorizationFlow::present(
                std::move(request), [](std::string const& url) { return ui::Application::shared().openURL(url); },
                [finish](std::optional<svc::GoogleAuthorization> reached, fnd::Status) { finish(std::move(reached)); });
        });
}

// A linked session is unlinked at once; otherwise the browser sign-in starts. A success sets
// nothing, as the tap has already turned the switch on, so each failure has to turn it off.
void Tab3Controller::switchDropBoxAuthAction(bool)
{
    auto& session = svc::DropboxSession::shared();
    if (session.isLinked()) {
        session.unlink();
        switchDropBoxAuth->setOn(false);
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    auto off = [this, alive] {
        if (alive.lock())
            switchDropBoxAuth->setOn(false);
    };
    m_dropboxRedirect = net::RedirectListener::make(
        "/dropbox",
        [off](std::string const& url) {
            // The switch can go off in two places: at once when the URL is not meant for this
            // session, or later when the status given to the callback is a failure. The listener
            // hears true only when the exchange has begun.
            auto const result = svc::DropboxSession::shared().handleRedirectURL(url, [off](fnd::Status status) {
                if (!status.ok)
                    off();
            });
            if (result == svc::DropboxSession::Redirect::NotOurs)
                off();
            return result == svc::DropboxSession::Redirect::Exchanging;
        },
        off);
    if (!m_dropboxRedirect)
        return off();
    // Set before authorize, which leads the user to a page that has to return to this address.
    session.setRedirectURL(m_dropboxRedirect->redirectURI());
    if (!session.authorize([](std::string const& url) { return ui::Application::shared().openURL(url); }))
        off();
}

// Without an authorised session it does not open the browser itself but asks for a folder. If the
// session then needs a sign-in it posts a notification, and boxAPIInitiateLogin takes over from
// there.
void Tab3Controller::switchBOXAuth(bool)
{
    auto& box = svc::BoxSession::shared();
    if (box.isAuthorized()) {
        box.logOut();
        authBOXSwitch->setOn(false);
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    // The answers to the folder request are moved to the main loop, where the switch may be
    // touched, and are dropped if the tab has gone by the time they run.
    auto later = [alive](std::function<void()> work) {
        fnd::RunLoop::main().post([alive, work = std::move(work)] {
            if (alive.lock())
                work();
        });
    };
    box.folderInfo(
        "0", [this, later](fnd::Value const&) { later([this] { authBOXSwitch->setOn(true); }); },
        [this, later](fnd::Status status) {
            // m_boxScreen is read when this work runs, not when the request failed, so a sign-in
            // screen opened in between keeps the error alert away. The switch goes off in both
            // cases; boxSignInEnded sets it again when the sign-in ends.
            later([this, status] {
                // A sign-in the session asked for answers the switch itself.
                if (!m_boxScreen)
                    boxError(status);
                authBOXSwitch->setOn(false);
            });
        });
}

void Tab3Controller::boxAPIInitiateLogin(fnd::Notification const&)
{
    // A session can report more than one refresh error; while the sign-in screen is up, further
    // ones must not open a second browser page or replace the listener.
    if (m_boxScreen)
        return;
    auto& box = svc::BoxSession::shared();
    std::weak_ptr<bool> alive = m_alive;
    auto ended = [this, alive](bool signedIn) {
        if (alive.lock())
            boxSignInEnded(signedIn);
    };
    m_boxRedirect = net::RedirectListener::make(
        "/box",
        [ended](std::string const& url) {
            // Accepting the code is not yet the end. The session reports the outcome by
            // notification, which reaches boxAPIAuthenticationDidSucceed or
            // boxAPIAuthenticationDidFail; only a refused URL ends the sign-in here.
            bool const taken = svc::BoxSession::shared().performAuthorizationCodeGrant(url);
            if (!taken)
                ended(false);
            return taken;
        },
        [ended] { ended(false); });
    if (!m_boxRedirect)
        return boxSignInEnded(false);
    // Has to come before authorizeURL is asked for, so that the page opened knows where to return.
    box.setRedirectURI(m_boxRedirect->redirectURI());
    if (!ui::Application::shared().openURL(box.authorizeURL())) {
        // With no browser page open nobody will call the listener, so it is closed before the
        // sign-in is ended.
        m_boxRedirect->close();
        return boxSignInEnded(false);
    }
    // The waiting screen is made only after the browser has opened, so the failures above have
    // nothing to dismiss. Its callback handles the user giving up there.
    m_boxScreen = ui::make<BoxAuthorizationNavigationController>([this, alive] {
        if (!alive.lock())
            return;
        // The screen closes itself; the browser's answer is no longer taken.
        m_boxScreen.reset();
        if (m_boxRedirect)
            m_boxRedirect->close();
        authBOXSwitch->setOn(false);
    });
    present(m_boxScreen, true);
    m_boxScreen->authorizationDidStartLoading();
}

// The listener has taken its one answer or timed out by now, and closes itself once the browser has its page.
void Tab3Controller::boxSignInEnded(bool signedIn)
{
    authBOXSwitch->setOn(signedIn);
    // Taking the screen out of the member first makes a second ending harmless: it finds no screen
    // and only sets the switch. It also lets boxAPIInitiateLogin start again. The screen is
    // dismissed only if it is still presented.
    if (auto screen = std::exchange(m_boxScreen, nullptr)) {
        screen->authorizationDidFinishLoading();
        if (screen->presentingViewController())
            screen->dismiss(false);
    }
}

// Called on the main loop by the observer set in viewDidLoad. It also turns the switch on when no
// sign-in screen is up.
void Tab3Controller::boxAPIAuthenticationDidSucceed(fnd::Notification const&)
{
    boxSignInEnded(true);
}

void Tab3Controller::boxAPIAuthenticationDidFail(fnd::Notification const&)
{
    boxSignInEnded(false);
}

void Tab3Controller::boxError(fnd::Status const& error)
{
    // These two codes are passed over without an alert; the caller still turns the switch off.
    if (error.code == 20000 || error.code == 20002)
        return;
    // The alert has no delegate because its answer changes nothing.
    auto alert = std::make_shared<ui::AlertView>("Box", error.message, nullptr, localized("OK"));
    m_alerts.push_back(alert);
    alert->show();
}

// Logs out an authenticated session, else starts the sign-in. The switch goes on only after the
// account's user could also be fetched.
void Tab3Controller::switchEvernotrAuth(bool)
{
    auto& session = svc::EvernoteSession::shared();
    fnd::log("Session host: %@", session.host());
    if (session.isAuthenticated()) {
        session.logout();
        authEvernoteSwitch->setOn(false);
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    // A refused callback or none in time ends the sign-in as left unfinished.
    auto leave = [] { svc::EvernoteSession::shared().cancelAuthentication(); };
    m_evernoteRedirect = net::RedirectListener::make(
        "/evernote",
        [leave](std::string const& url) {
            bool const taken = svc::EvernoteSession::shared().handleOpenURL(url);
            if (!taken)
                leave();
            return taken;
        },
        leave);
    // Without a listener no callback address is set, and the function that opens the page below
    // returns false, so the browser stays closed.
    if (m_evernoteRedirect)
        session.setCallbackURL(m_evernoteRedirect->redirectURI());
    // A last check against the session itself. It tests no weak pointer, so it may be called only
    // after alive has been checked, as both callers do.
    auto signedOut = [this] {
        if (!svc::EvernoteSession::shared().isAuthenticated()) {
            authEvernoteSwitch->setOn(false);
            fnd::logLine("Session not authenticated");
        }
    };
    session.authenticate(
        [this](std::string const& url) { return m_evernoteRedirect && ui::Application::shared().openURL(url); },
        [this, alive, signedOut](fnd::Status status) {
            if (!alive.lock())
                return;
            auto& session = svc::EvernoteSession::shared();
            // Three outcomes: a failure turns the switch off, a good status with an authenticated
            // session goes on to fetch the user, and a good status without one falls through to
            // signedOut.
            if (!status.ok) {
                authEvernoteSwitch->setOn(false);
                fnd::log("Error authenticating with Evernote Cloud API: %@", status.message);
            } else if (session.isAuthenticated()) {
                session.getUser([this, alive, signedOut](fnd::Status found) {
                    if (!alive.lock())
                        return;
                    if (found.ok) {
                        authEvernoteSwitch->setOn(true);
                    } else {
                        fnd::log("Error getting user: %@", found.message);
                        authEvernoteSwitch->setOn(false);
                    }
                    // Runs after the switch was set, so a session that lost its sign-in while the
                    // user was fetched still ends up shown as off.
                    signedOut();
                });
                // Leaves the final check to the getUser callback, which makes it once the answer
                // is there.
                return;
            }
            signedOut();
        });
}
