// Mail in the real program against an SMTP sink on 127.0.0.1: a large record cut into parts after the split
// question, one composer and one mail per part; and an archive with the record's bookmark note and photo.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "foundation/FileManager.h"
#include "foundation/Value.h"
#include "support/SmtpSink.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;
namespace fs = std::filesystem;

// A 16-bit mono WAV of exactly `bytes` bytes with noise in it (so no part is like another).
std::string noiseWav(std::size_t bytes)
{
    // The buffer starts as zeros and the generator's seed is fixed, so a given size yields the
    // same file on every run. `bytes` must be at least 44, the length of the header written below;
    // a smaller value would make the two size fields wrap around.
    std::string out(bytes, '\0');
    std::mt19937 random(7);
    for (std::size_t i = 44; i < bytes; ++i)
        out[i] = char(random() & 0xff);
    auto put = [&](std::size_t at, char const* text) { out.replace(at, 4, text, 4); };
    // Writes the lowest byte first, as WAV wants, whatever the byte order of the machine.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            out[at + std::size_t(k)] = char((v >> (8 * k)) & 0xff);
    };
    put(0, "RIFF");
    // The RIFF size leaves out the tag and the size field itself, hence 8 less than the file.
    put32(4, std::uint32_t(bytes - 8));
    put(8, "WAVE");
    put(12, "fmt ");
    put32(16, 16);
    out[20] = 1, out[21] = 0, out[22] = 1, out[23] = 0;   // PCM, mono
    put32(24, 8000);
    // Bytes per second: 8000 samples of 2 bytes on one channel. The next line gives the same 2
    // bytes per frame and 16 bits per sample.
    put32(28, 16000);
    out[32] = 2, out[33] = 0, out[34] = 16, out[35] = 0;
    put(36, "data");
    put32(40, std::uint32_t(bytes - 44));
    return out;
}

// Counts up from 1.eml and stops at the first missing number, so the paths come in numeric order,
// with 10.eml after 9.eml, and a folder with no 1.eml gives an empty list.
std::vector<std::string> mailsIn(std::string const& folder)
{
    std::vector<std::string> out;
    for (int n = 1; fs::exists(folder + "/" + std::to_string(n) + ".eml"); ++n)
        out.push_back(folder + "/" + std::to_string(n) + ".eml");
    return out;
}

// Taps Send on each composer as it comes, until `count` mails reached the sink.
bool sendMails(App& app, std::string const& folder, std::size_t count)
{
    // At most 160 rounds with a wait of 0.25 each, about 40 seconds of waiting. The answer to the
    // tap is ignored, since a round may find no composer to tap.
    for (int i = 0; i < 160 && mailsIn(folder).size() < count; ++i) {
        app.ask("wait 0.25");
        app.ask("tap mailSendButton");
    }
    // Equality, so a mail too many fails as well as one too few.
    return mailsIn(folder).size() == count;
}

// Archives and part files anywhere in the sandbox.
std::vector<std::string> leftovers(std::string const& home)
{
    std::vector<std::string> found;
    for (auto const& e : fs::recursive_directory_iterator(home)) {
        std::string const name = e.path().filename().string();
        auto const dot = name.rfind('.');
        std::string const ext = dot == std::string::npos ? "" : name.substr(dot);
        // A part's extension is a dot and three characters, the first a digit: ".001" counts,
        // ".wav" does not. The cast is needed because isdigit is undefined for negative char
        // values.
        if (ext == ".zip" || (ext.size() == 4 && std::isdigit(static_cast<unsigned char>(ext[1]))))
            found.push_back(e.path().string());
    }
    return found;
}

std::vector<std::pair<std::string, std::string>> mailEnv(testing_support::SmtpSink const& sink)
{
    return { { "MURMURCASE_MAIL_SERVER", sink.url() }, { "MURMURCASE_MAIL_FROM", "recorder@example.org" } };
}

}

TEST(MailEndToEnd, ALargeRecordGoesInThreePartsOneMailEach)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home, received;
    testing_support::SmtpSink sink(received.path(), false);
    ASSERT_NE(sink.port, 0);
    std::string const record = noiseWav(25'000'001);
    // The record and the settings are written before the app is constructed, so they are in place
    // when it starts.
    home.write("Documents/Long talk.wav", record);
    home.write("Library/Preferences/settings.json",
               R"({"SenderPreffered": 1, "splitNum": 2, "emailaddress1": "listener@example.org"})");
    App app(home.path(), { "--automation", "-" }, mailEnv(sink), App::Display::Keep);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.ask("until recordButton enabled true 10")["ok"].boolValue());
    fnd::Value hold = app.ask("hold listView[0] 1");
    ASSERT_TRUE(hold["ok"].boolValue()) << hold.toJson();
    ASSERT_TRUE(app.ask("menu By E-mail")["ok"].boolValue());
    // Answers the split question; the composers come only after it.
    fnd::Value ok = app.ask("alert Ok");
    ASSERT_TRUE(ok["ok"].boolValue()) << ok.toJson();
    ASSERT_TRUE(sendMails(app, received.path(), 3));
    // Leaves time for a surplus mail to arrive before the folder is read again: a fourth would
    // fail the subject check below.
    app.ask("wait 1");

    std::string joined;
    auto mails = mailsIn(received.path());
    for (std::size_t k = 0; k < mails.size(); ++k) {
        SCOPED_TRACE(k);
        std::string const part = "Long talk.wav.00" + std::to_string(k + 1);
        std::string const info = testing_support::parsedMail(mails[k]);
        // For k = 0 this looks for "subject Long talk.wav.001 1/3".
        EXPECT_NE(info.find("subject " + part + " " + std::to_string(k + 1) + "/3\n"), std::string::npos) << info;
        EXPECT_NE(info.find("attachment audio/x-wav " + part + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find("to listener@example.org"), std::string::npos) << info;
        // An attachment that can't be read adds nothing, and the size check after the loop then
        // fails.
        joined += fnd::FileManager::readFile(mails[k] + ".0").value_or("");
    }
    EXPECT_EQ(joined.size(), record.size());
    // Compared inside EXPECT_TRUE so that a failure doesn't print 25 MB of noise.
    EXPECT_TRUE(joined == record) << "the parts put together are the record";
    EXPECT_EQ(leftovers(home.path()), std::vector<std::string> {});
    EXPECT_TRUE(app.quit());
}

TEST(MailEndToEnd, AnArchiveHoldsTheRecordThenItsBookmarksNoteAndPhoto)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home, received;
    testing_support::SmtpSink sink(received.path(), false);
    ASSERT_NE(sink.port, 0);
    home.write("Documents/Memo.wav", noiseWav(40'000));
    // The bookmark gives its note and photo by bare file name; the files themselves go into
    // Bookmarks/Data below.
    home.write("Documents/Bookmarks/Memo.wav.bm",
               "<?xml version=\"1.0\"?>\n<Bookmarks><Bookmark Name=\"b\" Position=\"1000\" Play=\"false\" "
               "IsDefault=\"false\" textPathFile=\"n1.txt\"><PhotoPaths><PhotoPath>p1.png</PhotoPath></PhotoPaths>"
               "</Bookmark></Bookmarks>\n");
    home.write("Documents/Bookmarks/Data/n1.txt", "a note");
    home.write("Documents/Bookmarks/Data/p1.png", "not really a picture");
    home.write("Library/Preferences/settings.json",
               R"({"SenderPreffered": 1, "splitNum": 2, "isSendMailAsZip": true, "emailaddress1": "listener@example.org"})");
    App app(home.path(), { "--automation", "-" }, mailEnv(sink), App::Display::Keep);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.ask("until recordButton enabled true 10")["ok"].boolValue());
    ASSERT_TRUE(app.ask("hold listView[0] 1")["ok"].boolValue());
    ASSERT_TRUE(app.ask("menu By E-mail")["ok"].boolValue());
    // No alert is answered in this test: the composer is expected straight after the menu choice.
    ASSERT_TRUE(sendMails(app, received.path(), 1));
    app.ask("wait 1");
    auto mails = mailsIn(received.path());
    // Must stop the test on failure, as mails[0] is used next.
    ASSERT_EQ(mails.size(), 1u);
    std::string const info = testing_support::parsedMail(mails[0]);
    EXPECT_NE(info.find("subject Memo.wav.zip\n"), std::string::npos) << info;
    EXPECT_NE(info.find("attachment application/x-compressed Memo.wav.zip\n"), std::string::npos) << info;
    std::string const zip = mails[0] + ".zip";
    // The copy lands in the sink's folder, outside the sandbox, so leftovers(home) doesn't count
    // it.
    fs::copy_file(mails[0] + ".0", zip);
    // Prints one entry name per line in archive order, so the comparison checks the order and the
    // absence of folder names too.
    std::string const list = e2e::outputOf("unzip -Z1 '" + zip + "'");
    EXPECT_EQ(list, "Memo.wav\nn1.txt\np1.png\n");
    EXPECT_EQ(leftovers(home.path()), std::vector<std::string> {});
    EXPECT_TRUE(app.quit());
}
