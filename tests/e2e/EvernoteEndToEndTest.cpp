// A WAV record sent to Evernote through the send chooser, against a note store kept in memory on 127.0.0.1: the
// note holds the record, typed audio/wav, with its MD5 as the en-media hash.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Locations.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"
#include "support/AudioBytes.h"
#include "support/FakeEvernote.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;

// Runs md5sum in a shell and keeps the first 32 characters of its line, which are the digest. The
// path is wrapped in single quotes, so it must not contain one itself. The result stays empty if
// the pipe can't be opened or yields no line, which the caller catches by checking for a length of
// 32.
std::string md5Hex(std::string const& path)
{
    std::string out;
    FILE* p = ::popen(("md5sum '" + path + "'").c_str(), "r");
    char buffer[64] = {};
    if (p && std::fgets(buffer, sizeof buffer, p))
        out.assign(buffer, 32);
    if (p)
        ::pclose(p);
    return out;
}

std::string hex(std::string const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a byte such as 0xa3 must give the indexes 10 and 3, so "a3",
    // where a signed char would shift to a negative index.
    for (unsigned char b : bytes)
        out += std::string { digits[b >> 4], digits[b & 15] };
    return out;
}

bool waitForText(App& app, std::string const& text)
{
    // Up to 120 dumps with a quarter second between them, so about 30 seconds plus the time the
    // dumps take.
    for (int i = 0; i < 120; ++i) {
        if (app.ask("dump").toJson().find(text) != std::string::npos)
            return true;
        app.ask("wait 0.25");
    }
    return false;
}

}

TEST(EvernoteEndToEnd, AWavRecordBecomesANoteWithItsAudio)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    testing_support::FakeEvernote store("en-e2e");
    ASSERT_TRUE(store.start());
    std::string const record = home.write("Documents/Meeting.WAV", testing_support::silentWavBytes(400));
    // The settings and the token are written by this process into the app's own home, so it has to
    // happen before the app starts. The sandbox is pointed back afterwards.
    fnd::Locations::setSandboxForTesting(home.path());
    fnd::UserDefaults::resetStandardForTesting();
    fnd::UserDefaults::standard().setInteger("SenderPreffered", 0);
    fnd::UserDefaults::standard().synchronize();
    sec::KeychainItem item("evernote_auth_token");
    item.setData("en-e2e");
    item.setAttribute("noteStoreUrl", store.noteStoreURL());
    fnd::Locations::setSandboxForTesting("");
    fnd::UserDefaults::resetStandardForTesting();

    App app(home.path(), { "--automation", "-" }, { { "MURMURCASE_NETWORK", "online" } }, App::Display::Keep);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.ask("until recordButton enabled true 10")["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap toolsButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap checkAllButton")["ok"].boolValue());
    fnd::Value send;
    // A null value has no true "ok", so the loop runs at least once, then retries for about five
    // seconds.
    for (int i = 0; i < 20 && !send["ok"].boolValue(); ++i) {
        app.ask("wait 0.25");
        send = app.ask("tap sendButtonTool");
    }
    ASSERT_TRUE(send["ok"].boolValue()) << send.toJson();
    fnd::Value chosen = app.ask("alert By Evernote");
    ASSERT_TRUE(chosen["ok"].boolValue()) << chosen.toJson();
    EXPECT_TRUE(waitForText(app, "Sending files to Evernote completed successfully"));
    auto notes = store.notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].title, "Meeting.WAV");
    EXPECT_EQ(notes[0].mime, "audio/wav");
    std::string const digest = md5Hex(record);
    // Without this check an empty digest would turn the comparisons below into nonsense.
    ASSERT_EQ(digest.size(), 32u);
    EXPECT_EQ(hex(notes[0].bodyHash), digest);
    EXPECT_NE(notes[0].content.find("<en-media type=\"audio/wav\" hash=\"" + digest + "\"/>"), std::string::npos)
        << notes[0].content;
    EXPECT_TRUE(app.ask("alert Ok")["ok"].boolValue());
    EXPECT_TRUE(app.quit());
}
