// Sending records in the real program: the send method chooser from the row menu and the edit-mode toolbar, and
// "Open In" handing a record with a hostile name to the desktop's opener.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "foundation/FileManager.h"
#include "foundation/Value.h"
#include "support/AudioBytes.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;

// An xdg-open first on PATH that writes its argument count, then each argument on a line, beside itself.
class RecordingOpener {
public:
    RecordingOpener()
    {
        std::string script = m_dir.write(
            "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
        ::chmod(script.c_str(), 0755);
    }
    std::string path() const
    {
        char const* old = std::getenv("PATH");
        return m_dir.path() + ":" + (old ? old : "/usr/bin:/bin");
    }
    std::string folder() const { return m_dir.path(); }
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
    std::string const name = "it's $(touch PWNED) ;x.mp3";
    std::string const record = home.write("Documents/" + name, testing_support::mp3FrameBytes(40));
    home.write("Documents/other.mp3", testing_support::mp3FrameBytes(40));
    RecordingOpener opener;
    App app(home.path(), { "--automation", "-" }, { { "PATH", opener.path() } }, App::Display::Keep);
    ASSERT_TRUE(app.started());
    app.ask("wait 1");

    // The row menu's "Send" with the preferred method "ask" opens the chooser; "Open In" hands the record on.
    fnd::Value list = e2e::findNamed(app.ask("dump")["tree"], "listView");
    ASSERT_EQ(list["visibleRows"].arrayValue().size(), 2u) << list.toJson(true);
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
        if (got == "1\n" + record + "\n")
            row = i;
        else
            ASSERT_EQ(got.substr(0, 2), "1\n") << got;   // the other record, as one argument too
        std::filesystem::remove(opener.folder() + "/xdg-open.args");
    }
    EXPECT_GE(row, 0) << "the record with the odd name was never handed on";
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
    for (int i = 0; i < 20 && !send["ok"].boolValue(); ++i) {   // the toolbar slides in with the mode
        app.ask("wait 0.25");
        send = app.ask("tap sendButtonTool");
    }
    ASSERT_TRUE(send["ok"].boolValue()) << send.toJson();
    fnd::Value open = app.ask("alert Open In");
    EXPECT_FALSE(open["ok"].boolValue());
    EXPECT_NE(open.toJson().find("By Photo album"), std::string::npos) << open.toJson();
    ASSERT_TRUE(app.ask("alert Cancel")["ok"].boolValue());
    EXPECT_FALSE(fnd::FileManager::exists(opener.folder() + "/xdg-open.args"));
    EXPECT_TRUE(app.quit());
}
