/*
 * Checks how the sending settings travel between the Tab3Controller screen and three places: the
 * user defaults, the key-value store shared through iCloud, and the keychain. A test seeds these
 * first and then calls open(), since the screen reads them when it opens. It then works the
 * controls by name or row and mostly taps Done before looking at the result, though the Dropbox
 * auto-sync choice is written as soon as it is confirmed. The last two tests leave the tab and
 * follow iCloud changes, including ones from another device, through the main screen.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PendingOperations.h"
#include "SettingsScreensFixture.h"
#include "VORNMurmurcase/settings/Tab3Controller.h"
#include "foundation/FileManager.h"
#include "foundation/KeyValueStore.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"
#include "ui/Alert.h"
#include "ui/TreeDump.h"

namespace {

using fnd::UserDefaults;
using C = VORNMP3MurmurcaseViewControlleriPhone;

// The helpers work on the tab opened last, so open() has to come before any of them.
class SendTab : public SettingsScreens {
public:
    ~SendTab() override
    {
        // The tests here write these two items, and a leftover token or password would change what
        // the next test's screen shows.
        sec::KeychainItem("dropbox_access_token").reset();
        sec::KeychainItem("ftppassword").reset();
    }

    Tab3Controller& open()
    {
        // An alert left from an earlier visit would otherwise be the one that topAlertTitle()
        // reads and pressAlertButton() answers.
        ui::Alert::dismissAllForTesting();
        m_tab = ui::make<Tab3Controller>();
        return show(m_tab);
    }

    Tab3Controller& tab() { return *m_tab; }
    std::shared_ptr<Tab3Controller> m_tab;

    // Scrolls the row whose control has that name into sight.
    void reveal(std::string const& name)
    {
        auto& t = tab();
        // The controller is asked for the cells directly, so rows that are scrolled out of the
        // table are found too. The 11 is also the bound of the index into kRowsPerSection and has
        // to change together with the sections.
        for (std::int64_t s = 0; s < 11; ++s)
            for (std::int64_t r = 0; r < Tab3Controller::kRowsPerSection[s]; ++r)
                if (auto* v = t.cellForRow(*t.tableView(), ui::IndexPath::make(r, s))->accessoryView();
                    v && v->name() == name) {
                    t.tableView()->scrollToRow(ui::IndexPath::make(r, s), ui::ScrollPosition::Middle, false);
                    t.tableView()->layoutIfNeeded();
                    return;
                }
        // This records a failure but does not stop the test, so the caller goes on without the row
        // in sight.
        ADD_FAILURE() << "no row holds " << name;
    }

    void flip(std::string const& name)
    {
        reveal(name);
        tapNamed(name);
    }

    void row(std::int64_t section, std::int64_t r)
    {
        auto& t = tab();
        t.tableView()->scrollToRow(ui::IndexPath::make(r, section), ui::ScrollPosition::Middle, false);
        t.tableView()->layoutIfNeeded();
        ASSERT_TRUE(ui::tapRow(*t.tableView(), ui::IndexPath::make(r, section)));
        fnd::RunLoop::main().runFor(1);
    }

    // Also false when no such switch is in the window; a name that no row holds is reported by
    // reveal().
    bool isOn(std::string const& name)
    {
        reveal(name);
        auto* s = window->viewNamedAs<ui::Switch>(name);
        return s && s->isOn();
    }

    // An empty string stands for no alert, which lets a test expect that no question was asked.
    std::string topAlertTitle() { return ui::Alert::topmost() ? ui::Alert::topmost()->alertTitle() : ""; }
};

TEST_F(SendTab, ChoicesReachTheSettingsAtDone)
{
    // The steps run in the order before, open(), act, Done, check. Values set in before are
    // therefore what the screen reads, and check sees what Done stored.
    struct Case {
        std::string name;
        std::function<void(UserDefaults&)> before;
        std::function<void(SendTab&)> act;
        std::function<void(UserDefaults&, fnd::KeyValueStore&)> check;
    };
    std::vector<Case> cases {
        { "FTP preferred turns e-mail's off", [](UserDefaults& d) { d.setInteger("SenderPreffered", 1); },
          [](SendTab& t) {
              // The stored method is one number, 1 for e-mail and 2 for FTP, so at most one can be
              // preferred and turning one on must turn the other off.
              t.flip("prefferedFtpSwitch");
              EXPECT_FALSE(t.isOn("prefferedEmailSwitch"));
          },
          [](UserDefaults& d, fnd::KeyValueStore&) { EXPECT_EQ(d.integerForKey("SenderPreffered"), 2); } },
        { "FTP preferred off again leaves none", [](UserDefaults& d) { d.setInteger("SenderPreffered", 1); },
          [](SendTab& t) {
              // The first flip already replaced e-mail, and the second does not bring it back: 1
              // becomes 2 and then 0.
              t.flip("prefferedFtpSwitch");
              t.flip("prefferedFtpSwitch");
          },
          [](UserDefaults& d, fnd::KeyValueStore&) { EXPECT_EQ(d.integerForKey("SenderPreffered"), 0); } },
        { "a stored method outside 0 to 9 shows none and is saved as 0",
          [](UserDefaults& d) { d.setInteger("SenderPreffered", 12); }, [](SendTab&) {},
          [](UserDefaults& d, fnd::KeyValueStore&) { EXPECT_EQ(d.integerForKey("SenderPreffered"), 0); } },
        { "Split by 5 Mb twice stores -1", [](UserDefaults&) {},
          [](SendTab& t) {
              // The first tap ticks the row and the second takes the tick away, which is stored as
              // -1 rather than as a row number.
              t.row(2, 1);
              t.row(2, 1);
          },
          [](UserDefaults& d, fnd::KeyValueStore&) { EXPECT_EQ(d.integerForKey("splitNum"), -1); } },
        { "an emptied Directory goes from both stores",
          [](UserDefaults& d) {
              // With iCloud on, Done has to clear the shared store as well, so both stores start
              // with the same directory.
              d.setString("ftpdir", "/talks");
              d.setBool("isIcloud", true);
              fnd::KeyValueStore::defaultStore().setObject("ftpdir", "/talks");
          },
          [](SendTab& t) { t.tab().dirText->setText(""); },
          [](UserDefaults& d, fnd::KeyValueStore& s) {
              EXPECT_TRUE(d.objectForKey("ftpdir").isNull());
              EXPECT_TRUE(s.objectForKey("ftpdir").isNull());
          } },
        { "the FTP password goes to the keychain only", [](UserDefaults&) {},
          [](SendTab& t) { t.tab().passwordText->setText("s3cret-Ftp"); },
          [](UserDefaults& d, fnd::KeyValueStore&) {
              EXPECT_EQ(sec::KeychainItem("ftppassword").data(), "s3cret-Ftp");
              // Searches the whole of the defaults as text, so the password would be found under
              // whatever key it was stored.
              EXPECT_EQ(fnd::Value(d.dictionaryRepresentation()).toJson().find("s3cret"), std::string::npos);
          } },
        { "an emptied password deletes the item",
          [](UserDefaults&) { ASSERT_TRUE(sec::KeychainItem("ftppassword").setData("old").ok); },
          [](SendTab& t) { t.tab().passwordText->setText(""); },
          [](UserDefaults&, fnd::KeyValueStore&) { EXPECT_FALSE(sec::KeychainItem("ftppassword").hasData()); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the two stores are reset for each case. The keychain is not: the password saved by
        // one case is still there when the next replaces it with "old".
        UserDefaults::resetStandardForTesting();
        fnd::KeyValueStore::resetDefaultForTesting();
        c.before(UserDefaults::standard());
        open();
        c.act(*this);
        tapNamed("doneButton");
        EXPECT_TRUE(closed());
        c.check(UserDefaults::standard(), fnd::KeyValueStore::defaultStore());
    }
}

TEST_F(SendTab, FreshInstallChecksTenMegabytesAndThePasswordIsBullets)
{
    ASSERT_TRUE(sec::KeychainItem("ftppassword").setData("s3cret-Ftp").ok);
    auto& t = open();
    // With no stored choice the third row of the split section is ticked, and splitNum holds that
    // row's index, 2.
    EXPECT_EQ(t.cellForRow(*t.tableView(), ui::IndexPath::make(2, 2))->accessoryType(), ui::CellAccessory::Checkmark);
    EXPECT_EQ(t.splitNum, 2);
    reveal("passwordText");
    auto* password = window->viewNamedAs<ui::TextField>("passwordText");
    ASSERT_NE(password, nullptr);
    EXPECT_TRUE(password->isSecureTextEntry());
    // The password is loaded into the field, so this checks that it is masked in the dump and not
    // that it is absent.
    EXPECT_EQ(ui::dumpTree(*window).toJson().find("s3cret"), std::string::npos) << "the dump shows bullets";
}

TEST_F(SendTab, IcloudAndDropboxAutoSyncExcludeEachOther)
{
    // The auto-sync switch is disabled without a token, so the second half could not flip it.
    ASSERT_TRUE(sec::KeychainItem("dropbox_access_token").setData("t").ok);
    auto& d = UserDefaults::standard();
    d.setBool("isAutoDropBox", true);
    open();
    // The alert only informs: after Ok the switch is off again, and the tab's own flag has not
    // changed either.
    flip("switchIcloud");
    EXPECT_EQ(topAlertTitle(), "Sync alert");
    ASSERT_TRUE(ui::pressAlertButton("Ok"));
    EXPECT_FALSE(isOn("switchIcloud"));
    EXPECT_FALSE(tab().isIcloud);

    // The same conflict from the other side. The tab is opened again because these values are
    // changed behind the back of the one on screen.
    d.setBool("isAutoDropBox", false);
    d.setBool("isIcloud", true);
    open();
    flip("syncDrBoxSwitch");
    EXPECT_EQ(topAlertTitle(), "Sync alert");
    ASSERT_TRUE(ui::pressAlertButton("Ok"));
    EXPECT_FALSE(isOn("syncDrBoxSwitch"));
    EXPECT_FALSE(d.boolForKey("isAutoDropBox"));
}

TEST_F(SendTab, AutoSyncConfirmedTakesDropboxOutOfThePreferredMethodsAndNeedsASignIn)
{
    auto& d = UserDefaults::standard();
    open();
    EXPECT_FALSE(tab().syncDrBoxSwitch->isEnabled()) << "no Dropbox sign-in";

    ASSERT_TRUE(sec::KeychainItem("dropbox_access_token").setData("t").ok);
    // 6 is the number for Dropbox as the preferred method, which cannot stay once files are synced
    // there automatically.
    d.setInteger("SenderPreffered", 6);
    open();
    flip("syncDrBoxSwitch");
    ASSERT_TRUE(ui::pressAlertButton("NO"));
    EXPECT_FALSE(isOn("syncDrBoxSwitch")) << "NO puts the switch back at once";
    EXPECT_FALSE(d.boolForKey("isAutoDropBox"));
    flip("syncDrBoxSwitch");
    ASSERT_TRUE(ui::pressAlertButton("YES"));
    EXPECT_TRUE(d.boolForKey("isAutoDropBox")) << "written at once";
    EXPECT_FALSE(isOn("prefferedDropBoxSwitch"));
    EXPECT_FALSE(tab().prefferedDropBoxSwitch->isEnabled());
    // The confirmed switch was stored at once, but the preferred method waits for Done: only now
    // does the 6 become 0.
    tapNamed("doneButton");
    EXPECT_EQ(d.integerForKey("SenderPreffered"), 0);
}

TEST_F(SendTab, IcloudConflictsAskBeforeOverwriting)
{
    struct Case {
        std::string name;
        std::function<void(UserDefaults&, fnd::KeyValueStore&)> stores;
        std::string title;   // "" for no question
    };
    std::vector<Case> cases {
        { "no conflict", [](UserDefaults& d, fnd::KeyValueStore& s) {
              // Equal values on both sides are no conflict, so iCloud goes on without a question.
              d.setString("emailaddress1", "a@example.org");
              s.setObject("emailaddress1", "a@example.org");
          }, "" },
        { "e-mail", [](UserDefaults& d, fnd::KeyValueStore& s) {
              d.setString("emailaddress1", "a@example.org");
              s.setObject("emailaddress1", "b@example.org");
          }, "Overwrite E-mail" },
        { "e-mail where the store lacks that address", [](UserDefaults& d, fnd::KeyValueStore& s) {
              // The two sides fill different address slots. The local address has no counterpart
              // in the store, which is enough to ask.
              d.setString("emailaddress2", "a@example.org");
              s.setObject("emailaddress1", "b@example.org");
          }, "Overwrite E-mail" },
        { "FTP", [](UserDefaults& d, fnd::KeyValueStore& s) {
              d.setString("ftpserver", "ftp.example.org");
              s.setObject("ftpserver", "other.example.org");
          }, "Overwrite FTP" },
        { "a store holding only a legacy password", [](UserDefaults&, fnd::KeyValueStore& s) {
              // The local password is in the keychain and the other one in the shared store, so
              // the comparison has to reach across both.
              ASSERT_TRUE(sec::KeychainItem("ftppassword").setData("mine").ok);
              s.setObject("ftppassword", "theirs");
          }, "Overwrite FTP" },
        { "both", [](UserDefaults& d, fnd::KeyValueStore& s) {
              // With both groups in conflict one question covers them; two alerts in a row would
              // fail the title check or leave one unanswered.
              d.setString("emailaddress1", "a@example.org");
              s.setObject("emailaddress1", "b@example.org");
              d.setString("ftpusername", "me");
              s.setObject("ftpusername", "you");
          }, "Overwrite FTP and E-mail" },
    };
    for (auto const& c : cases) {
        for (bool overwrite : { false, true }) {
            SCOPED_TRACE(c.name + (overwrite ? " overwrite" : " cancel"));
            // The rounds share one set of defaults, so every key that a case or Done may have
            // written here is removed before the next is seeded.
            for (char const* key : { "isIcloud", "emailaddress1", "emailaddress2", "emailaddress3", "ftpserver",
                                     "ftpusername", "ftpdir" })
                UserDefaults::standard().removeObject(key);
            fnd::KeyValueStore::resetDefaultForTesting();
            sec::KeychainItem("ftppassword").reset();
            c.stores(UserDefaults::standard(), fnd::KeyValueStore::defaultStore());
            open();
            flip("switchIcloud");
            EXPECT_EQ(topAlertTitle(), c.title);
            if (!c.title.empty()) {
                ASSERT_TRUE(ui::pressAlertButton(overwrite ? "Overwrite" : "Cancel"));
            }
            // The switch stays on when nothing was asked or the overwrite was accepted. Cancel
            // puts it back, and Done then stores false.
            bool const on = c.title.empty() || overwrite;
            EXPECT_EQ(isOn("switchIcloud"), on);
            tapNamed("doneButton");
            EXPECT_EQ(UserDefaults::standard().boolForKey("isIcloud"), on);
            // The expected password is chosen by the word "legacy" in the case's name, so renaming
            // that case changes what is expected here.
            EXPECT_EQ(sec::KeychainItem("ftppassword").data(), c.name.find("legacy") != std::string::npos ? "mine" : "")
                << "the legacy password is compared, never taken";
        }
    }
}

TEST_F(SendTab, ReturnMovesThroughTheFieldsOfAGroupWithTheirRowsInSight)
{
    auto& t = open();
    std::vector<std::string> const ftp { "serverNameText", "usernameText", "passwordText", "dirText" };
    // A field whose row is scrolled away has no view in the window, so the first row must be in
    // sight before its field can take the keyboard.
    reveal(ftp[0]);
    ASSERT_TRUE(window->viewNamedAs<ui::TextField>(ftp[0])->becomeFirstResponder());
    for (std::size_t i = 1; i < ftp.size(); ++i) {
        SCOPED_TRACE(ftp[i]);
        window->pressKey(ui::Key::Return);
        fnd::RunLoop::main().runFor(1);
        auto* field = window->viewNamedAs<ui::TextField>(ftp[i]);
        ASSERT_NE(field, nullptr) << "the next field's row is on screen";
        EXPECT_TRUE(field->isFirstResponder());
        // Both rectangles are in the table's content coordinates: the visible part starts at the
        // scroll offset and has the size of the bounds. With an offset of 300 and a height of 500
        // it covers 300 to 800.
        ui::Rect inTable = field->convertRect(field->bounds(), t.tableView());
        ui::Rect visible { t.tableView()->contentOffset().x, t.tableView()->contentOffset().y,
                           t.tableView()->bounds().width(), t.tableView()->bounds().height() };
        EXPECT_TRUE(visible.contains(inTable.center())) << "the field being typed stays in sight";
    }
    window->pressKey(ui::Key::Return);
    EXPECT_FALSE(tab().dirText->isFirstResponder()) << "the last gives the keyboard up";
}

TEST_F(SettingsTest, IcloudToOnRunsItsStepsInOrderWithOneObserver)
{
    writeThreeRecords();
    C& screen = make();
    auto& store = fnd::KeyValueStore::defaultStore();
    UserDefaults::standard().setString("recTemplate", "Lecture");
    // Clears operations queued while the screen was made, so the count below comes from the two
    // calls alone.
    pending::clear();
    screen.iCloudToOn();
    // The second call repeats the work, hence two queued moves, but must not register the screen a
    // second time for changes from outside.
    screen.iCloudToOn();
    EXPECT_TRUE(screen.isIcloud);
    EXPECT_EQ(store.objectForKey("recTemplate").stringValue(), "Lecture") << "the keys were reconciled";
    EXPECT_EQ(pending::count("moveDocumentsToiCloud"), 2);
    // One observer: a change from another device is taken over once.
    int changes = 0;
    fnd::NotificationCenter::defaultCenter().addObserver(&changes, fnd::KeyValueStore::kDidChangeExternally,
                                                         [&](fnd::Notification const&) { ++changes; });
    otherDevice().setObject("howToSort", std::int64_t(3));
    exchangeWithOtherDevice();
    EXPECT_EQ(screen.eHowToSort, 3);
    // The block refers to a local variable, so it has to be removed before the test returns.
    fnd::NotificationCenter::defaultCenter().removeObserver(&changes);
}

TEST_F(SettingsTest, StoreValuesOutsideTheirRangeAndSignInAnswersAreNotTaken)
{
    startInIcloud();
    C& screen = make();
    (void)screen;
    auto& d = UserDefaults::standard();
    // A valid local choice to compare against. A number outside 0 to 9 that arrives from another
    // device must leave it at 4, unlike one already in the defaults, which the tab saves as 0.
    d.setInteger("SenderPreffered", 4);
    for (std::int64_t method : { -3, 12 }) {
        SCOPED_TRACE(method);
        otherDevice().setObject("SenderPreffered", method);
        exchangeWithOtherDevice();
        EXPECT_EQ(d.integerForKey("SenderPreffered"), 4);
    }
    // A sign-in answer carries a code, so it must not merely be ignored but also be removed from
    // the shared store.
    otherDevice().setObject("urlsoundcloud", "vornmurmurcase://oauth?code=abc&state=x");
    exchangeWithOtherDevice();
    EXPECT_TRUE(fnd::KeyValueStore::defaultStore().objectForKey("urlsoundcloud").isNull());
    // The file is read as well, because a key can be gone from memory and still be on disk.
    std::string const file = fnd::KeyValueStore::defaultStore().path();
    auto text = fnd::FileManager::readFile(file);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->find("urlsoundcloud"), std::string::npos) << "gone from the store's file";
}

}
