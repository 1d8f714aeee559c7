// Sending records in the real program: the send method chooser from the row menu and the edit-mode toolbar,
// "Open In" handing a record with a hostile name to the desktop's opener, and FTP uploads to vsftpd and pyftpdlib.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "foundation/FileManager.h"
#include "foundation/Value.h"
#include "support/AudioBytes.h"
#include "support/SmtpSink.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"
#include "FtpServers.h"

namespace {

using App = e2e::AutomatedApp;

// An xdg-open first on PATH that writes its argument count, then each argument on a line, beside itself.
class RecordingOpener {
public:
    RecordingOpener()
    {
        // The arguments go to a temporary name first and are then renamed, so a reader that sees
        // the final file sees all of it. printf repeats its format for each argument: one path
        // gives "1", a newline, the path and a newline.
        std::string script = m_dir.write(
            "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
        ::chmod(script.c_str(), 0755);
    }
    // The script's folder comes first so that it is found before a real xdg-open. The old PATH
    // stays behind it because the script itself needs mv, and the app may need other tools.
    std::string path() const
    {
        char const* old = std::getenv("PATH");
        return m_dir.path() + ":" + (old ? old : "/usr/bin:/bin");
    }
    std::string folder() const { return m_dir.path(); }
    // Waits up to 10 seconds, 40 times a quarter second, for the script's output. An opener that
    // never ran gives "(not run)", which matches no expected answer. The file stays in place, so a
    // caller that expects another call has to remove it first.
    std::string arguments(App& app) const
    {
        std::string const file = m_dir.file("xdg-open.args");
        for (int i = 0; i < 40 && !fnd::FileManager::exists(file); ++i)
            app.ask("wait 0.25");
        return fnd::FileManager::readFile(file).value_or("(not run)");
    }

private:
    testing_support::TempDir m_dir;
};

}

TEST(SendEndToEnd, OpenInHandsTheRecordsPathAsOneArgumentAndTwoCheckedRecordsGetNoOpenIn)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    // Were this name put into a shell command unquoted or in plain quotes, the quote, the spaces,
    // the semicolon or the $( ) would change the command, and the touch could leave a file named
    // PWNED.
    std::string const name = "it's $(touch PWNED) ;x.mp3";
    std::string const record = home.write("Documents/" + name, testing_support::mp3FrameBytes(40));
    home.write("Documents/other.mp3", testing_support::mp3FrameBytes(40));
    RecordingOpener opener;
    App app(home.path(), { "--automation", "-" }, { { "PATH", opener.path() } }, App::Display::Keep);
    ASSERT_TRUE(app.started());
    app.ask("wait 1");

    // The row menu's "Send" with the preferred method "ask" opens the chooser; "Open In" hands the record on.
    fnd::Value list = e2e::findNamed(app.ask("dump")["tree"], "listView");
    // The loop below uses rows 0 and 1 by number, so exactly two must be visible.
    ASSERT_EQ(list["visibleRows"].arrayValue().size(), 2u) << list.toJson(true);
    // The test doesn't rely on the list's order: it opens rows until the odd name turns up and
    // keeps that row's number. It stays -1 if neither row handed the name on.
    int row = -1;
    for (int i = 0; i < 2 && row < 0; ++i) {
        fnd::Value hold = app.ask("hold listView[" + std::to_string(i) + "] 1");
        ASSERT_TRUE(hold["ok"].boolValue()) << hold.toJson();
        ASSERT_TRUE(app.ask("menu Send")["ok"].boolValue());
        fnd::Value shot = app.ask("shot " + home.file("chooser.png"));
        EXPECT_TRUE(shot["ok"].boolValue()) << shot.toJson();
        fnd::Value open = app.ask("alert Open In");
        ASSERT_TRUE(open["ok"].boolValue()) << open.toJson();
        std::string const got = opener.arguments(app);
        // The leading "1" is the argument count. A name split at its spaces would give a higher
        // count, even if the pieces read the same when joined.
        if (got == "1\n" + record + "\n")
            row = i;
        else
            ASSERT_EQ(got.substr(0, 2), "1\n") << got;   // the other record, as one argument too
        // Without this the next round would read the old arguments at once, and the last check of
        // this test, that no opener ran, would find a stale file.
        std::filesystem::remove(opener.folder() + "/xdg-open.args");
    }
    EXPECT_GE(row, 0) << "the record with the odd name was never handed on";
    // A touch run by a shell would write into that shell's working folder, so the likely ones are
    // looked at: the sandbox, its Documents, the opener's folder and the test's own folder.
    for (std::string const& folder : { home.path(), home.file("Documents"), opener.folder(),
                                       std::filesystem::current_path().string() }) {
        SCOPED_TRACE(folder);
        EXPECT_FALSE(fnd::FileManager::exists(folder + "/PWNED"));
    }

    // Two checked records: the chooser offers no "Open In".
    ASSERT_TRUE(app.ask("tap toolsButton")["ok"].boolValue());
    fnd::Value all = app.ask("tap checkAllButton");
    ASSERT_TRUE(all["ok"].boolValue()) << all.toJson();
    fnd::Value send;
    // The empty value has no true "ok", so the first tap is made in any case. Taps are repeated
    // for up to 5 seconds until one is taken.
    for (int i = 0; i < 20 && !send["ok"].boolValue(); ++i) {   // the toolbar slides in with the mode
        app.ask("wait 0.25");
        send = app.ask("tap sendButtonTool");
    }
    ASSERT_TRUE(send["ok"].boolValue()) << send.toJson();
    // This request is meant to fail. Its answer names the entries on offer, and finding "By Photo
    // album" there shows that the chooser was open and only lacked this entry.
    fnd::Value open = app.ask("alert Open In");
    EXPECT_FALSE(open["ok"].boolValue());
    EXPECT_NE(open.toJson().find("By Photo album"), std::string::npos) << open.toJson();
    ASSERT_TRUE(app.ask("alert Cancel")["ok"].boolValue());
    EXPECT_FALSE(fnd::FileManager::exists(opener.folder() + "/xdg-open.args"));
    EXPECT_TRUE(app.quit());
}

namespace {

using e2e::StderrToFile;

// The FTP password typed into the Send tab, as a person gives it.
void typeFtpPassword(App& app, std::string const& password)
{
    // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore
    // check HasFatalFailure right after, or they would go on to send without a password.
    ASSERT_TRUE(app.ask("tap settingsButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap sendTab")["ok"].boolValue());
    ASSERT_TRUE(app.ask("row sendSettingsTable 3:2 passwordText")["ok"].boolValue());
    ASSERT_TRUE(app.ask("type " + password)["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap doneButton")["ok"].boolValue());
    app.ask("wait 1");
}

// Waits for the FTP run's end message.
bool ftpRunEnded(App& app)
{
    // Gives up after 80 rounds of a quarter second, about 20 seconds. A message still on screen
    // from an earlier run would count as well, so that alert must be closed before the next run
    // starts.
    for (int i = 0; i < 80; ++i) {
        app.ask("wait 0.25");
        if (app.ask("dump").toJson().find("Sending files via ftp completed successfully") != std::string::npos)
            return true;
    }
    return false;
}

// Directory iteration has no fixed order, so the names are sorted to give the same list each time.
std::vector<std::string> filesIn(std::string const& folder)
{
    std::vector<std::string> names;
    for (auto const& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}

TEST(SendEndToEnd, CheckedRecordsGoByFtpToVsftpdUnderTheirNamesThenBesideThemUnderDatedNames)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    // The captured standard error has a folder of its own, so the search through the sandbox at
    // the end covers only what lies in the app's home.
    testing_support::TempDir home, server, logs;
    Vsftpd ftp(server.path(), false);
    ASSERT_TRUE(ftp.ready());
    // The two records differ in length, so contents stored under the wrong name would show in the
    // comparisons.
    std::string const talk = testing_support::mp3FrameBytes(300), hash = testing_support::mp3FrameBytes(120);
    home.write("Documents/Talk 3.mp3", talk);
    home.write("Documents/a#b.mp3", hash);
    // With this preferred method the send button starts the FTP run directly, which is why the
    // rounds below answer no chooser.
    home.write("Library/Preferences/settings.json", R"({"SenderPreffered": 2, "ftpserver": ")" + ftp.url()
                                                        + R"(", "ftpusername": "anonymous", "ftpdir": "up"})");
    std::string const errors = logs.file("stderr.txt");
    {
        // Declared before the app, so it is destroyed after it and also catches what is written
        // while the app shuts down. The file is read only once this block has ended.
        StderrToFile capture(errors);
        App app(home.path(), { "--automation", "-" }, {}, App::Display::Keep);
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(app.ask("until recordButton enabled true 10")["ok"].boolValue());
        typeFtpPassword(app, "s3cret-Ftp");
        ASSERT_FALSE(::testing::Test::HasFatalFailure());

        ASSERT_TRUE(app.ask("tap toolsButton")["ok"].boolValue());
        ASSERT_TRUE(app.ask("row listView 0")["ok"].boolValue());
        ASSERT_TRUE(app.ask("row listView 1")["ok"].boolValue());
        // The records stay checked after the first run, so the second round sends the same two
        // again. Closing the alert at the end of a round keeps its message from passing for the
        // next run's.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            fnd::Value send;
            for (int i = 0; i < 20 && !send["ok"].boolValue(); ++i) {   // the toolbar slides in with the mode
                app.ask("wait 0.25");
                send = app.ask("tap sendButtonTool");
            }
            ASSERT_TRUE(send["ok"].boolValue()) << send.toJson();
            ASSERT_TRUE(ftpRunEnded(app));
            ASSERT_TRUE(app.ask("alert Ok")["ok"].boolValue());
        }
        EXPECT_TRUE(app.quit());
    }
    EXPECT_EQ(fnd::FileManager::readFile(ftp.upload() + "/Talk 3.mp3").value_or(""), talk);
    EXPECT_EQ(fnd::FileManager::readFile(ftp.upload() + "/a#b.mp3").value_or(""), hash);
    // The second run found both names taken: each record lies again beside its first copy, under a dated name.
    auto names = filesIn(ftp.upload());
    // Two records sent twice make four files. Three or fewer would mean that a second upload had
    // replaced a first one.
    ASSERT_EQ(names.size(), 4u) << ::testing::PrintToString(names);
    for (auto const& name : names) {
        SCOPED_TRACE(name);
        // The dated names aren't known beforehand, so a copy is matched to its record by the start
        // of its name, and its bytes must be that record's.
        bool const isTalk = name.rfind("Talk 3", 0) == 0;
        EXPECT_TRUE(isTalk || name.rfind("a#b", 0) == 0);
        EXPECT_EQ(name.substr(name.size() - 4), ".mp3");
        EXPECT_EQ(fnd::FileManager::readFile(ftp.upload() + "/" + name).value_or(""), isTalk ? talk : hash);
    }
    // The password lies in the keychain's file alone (as data, not in the clear), and never in standard error.
    std::string const clear = e2e::outputOf("grep -rl 's3cret-Ftp' '" + home.path() + "'");
    EXPECT_EQ(clear, "");
    EXPECT_TRUE(fnd::FileManager::exists(home.file("Library/Keychains/keychain.json")));
    EXPECT_EQ(fnd::FileManager::readFile(errors).value_or("").find("s3cret-Ftp"), std::string::npos);
}

TEST(SendEndToEnd, TheRowMenuSendsARecordByFtpToARealServer)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home, server;
    PyFtpServer ftp(server.path(), 0, 0, "s3cret Ftp");
    ASSERT_NE(ftp.port(), 0);
    // The space, the # and the quotes test the upload's naming: in a URL an unescaped # starts the
    // fragment, which would cut the name to "Talk ".
    std::string const name = "Talk #1 'draft'.mp3";
    std::string const bytes = testing_support::mp3FrameBytes(400);
    home.write("Documents/" + name, bytes);
    home.write("Library/Preferences/settings.json",
               R"({"SenderPreffered": 2, "ftpserver": ")" + ftp.url() + R"(", "ftpusername": "rec"})");
    App app(home.path(), { "--automation", "-" }, {}, App::Display::Keep);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.ask("until recordButton enabled true 10")["ok"].boolValue());

    typeFtpPassword(app, "s3cret Ftp");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    fnd::Value hold = app.ask("hold listView[0] 1");
    ASSERT_TRUE(hold["ok"].boolValue()) << hold.toJson();
    // With FTP set as the preferred method the row menu offers it by name, where the first test,
    // which sets no method, finds "Send".
    fnd::Value menu = app.ask("menu By FTP");
    ASSERT_TRUE(menu["ok"].boolValue()) << menu.toJson();
    std::string uploaded;
    EXPECT_TRUE(ftpRunEnded(app)) << ftp.log();
    // The server's whole tree is searched, so a file that landed in an unwanted folder is still
    // found, and the check of its parent can then say where it went.
    for (auto const& entry : std::filesystem::recursive_directory_iterator(ftp.root()))
        if (entry.path().filename() == name)
            uploaded = entry.path().string();
    ASSERT_FALSE(uploaded.empty()) << ftp.log();
    EXPECT_EQ(fnd::FileManager::readFile(uploaded).value_or(""), bytes);
    EXPECT_EQ(std::filesystem::path(uploaded).parent_path(), std::filesystem::path(ftp.root()));   // no folders asked for
    EXPECT_TRUE(app.ask("alert Ok")["ok"].boolValue());
    EXPECT_TRUE(app.quit());
}
