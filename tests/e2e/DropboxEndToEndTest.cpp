// Dropbox in the real program against a fake Dropbox on 127.0.0.1: two checked records (one with a bookmark file and
// a note) exported from the send button, with the progress in the title and the completion alert; a large export
// cancelled halfway through the send button's "Cancel uploading"; the two-way sync at start with auto sync on, its
// record sheet answered "Keep both", and its stop at a name that two remote folders hold; a local library and a
// server tree that one sync brings in step; a stopped recording auto-saved; a record deleted to the bin leaving
// Dropbox while a recording stopped meanwhile goes up.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "foundation/Locations.h"
#include "foundation/UserDefaults.h"
#include "foundation/Value.h"
#include "security/Keychain.h"
#include "support/AudioBytes.h"
#include "support/FakeDropbox.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;
using testing_support::FakeDropbox;
namespace fs = std::filesystem;

constexpr char kToken[] = "FAKESECRET-e2e-dropbox-token";

// A home signed in to the fake (the token in the keychain, the service keys pointing at it) that sends by Dropbox.
struct DropboxHome {
    // A constructor cannot use ASSERT, so the outcome of the start is kept in `started` and each
    // test asserts it first. Tests of the automatic sync pass their own settings, which replace
    // the default ones whole.
    explicit DropboxHome(std::string const& settings = R"({"SenderPreffered": 6})") : fake(server.path(), kToken)
    {
        started = fake.start();
        home.write("Library/Preferences/settings.json", settings);
        // Both service addresses lead to the one fake, which is already started when its URL is
        // written here.
        keys = home.write("service-keys.json", "{\"dropboxAppKey\": \"appkey\", \"dropboxApiURL\": \"" + fake.url()
                                                  + "\", \"dropboxContentURL\": \"" + fake.url() + "\"}");
        // The sandbox covers just the keychain write: the token must lie in the program's home,
        // and the tests afterwards run without an override.
        fnd::Locations::setSandboxForTesting(home.path());
        EXPECT_TRUE(sec::KeychainItem("dropbox_access_token").setData(kToken).ok);
        fnd::Locations::setSandboxForTesting("");
    }
    std::vector<std::pair<std::string, std::string>> env() const
    {
        return { { "MURMURCASE_SERVICE_KEYS", keys }, { "MURMURCASE_NETWORK", "online" } };
    }
    // The order of these members matters: `fake` is built from `server.path()`, so `server` must
    // be declared before it. Destruction runs the other way round, so the folder outlives the fake
    // that serves it.
    testing_support::TempDir server;
    FakeDropbox fake;
    bool started = false;
    testing_support::TempDir home;
    std::string keys;
};

// Polls the dumped tree until `pattern` matches some of it (at most `seconds`); the match, or "".
std::string waitForText(App& app, std::regex const& pattern, double seconds)
{
    // The limit is a number of polls: 20 seconds gives 200 rounds with a 0.1 s wait each, and the
    // time of the dumps comes on top. The pattern runs over JSON text, so an escaped quote in it
    // matches the delimiter of a JSON string and ties the match to a whole value.
    for (int i = 0; i < int(seconds * 10); ++i) {
        std::string const tree = app.ask("dump").toJson();
        std::smatch m;
        if (std::regex_search(tree, m, pattern))
            return m.str();
        app.ask("wait 0.1");
    }
    return "";
}

}

TEST(DropboxEndToEnd, AnExportSendsTheRecordsWithTheirBookmarksAndSaysSo)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    DropboxHome h;
    ASSERT_TRUE(h.started);
    auto& fake = h.fake;
    auto& server = h.server;
    // Four files make up this export: the two records, Rec1's bookmark file and the note which
    // that file names. That is the 4 in the title pattern "2/4-…%" below.
    std::string const rec1 = h.home.write("Documents/Rec1.mp3", testing_support::mp3FrameBytes(4000));
    h.home.write("Documents/Rec2.mp3", testing_support::mp3FrameBytes(3000));
    h.home.write("Documents/Bookmarks/Rec1.mp3.bm",
                 "<?xml version=\"1.0\"?>\n<Bookmarks><Bookmark Name=\"b\" Position=\"500\" Play=\"false\" "
                 "IsDefault=\"false\" textPathFile=\"note1.txt\"><PhotoPaths/></Bookmark></Bookmarks>");
    h.home.write("Documents/Bookmarks/Data/note1.txt", "the note");
    // The third destination check waits a little at the service, so that the title is seen while the queue runs.
    for (double seconds : { 0.0, 0.0, 2.0 })
        fake.addFault("files/get_metadata", { FakeDropbox::Fault::Kind::Delay, 0, {}, seconds });
    App app(h.home.path(), { "--automation", "-" }, h.env(), App::Display::Keep);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(e2e::sendAllChecked(app));

    // While the third file's destination is checked, the title still shows where the second ended.
    EXPECT_FALSE(waitForText(app, std::regex("\"2/4-[0-9]{1,3}%\""), 10).empty()) << "the title shows the progress";
    ASSERT_FALSE(waitForText(app, std::regex("Sending files to DropBox completed successfully"), 30).empty());
    EXPECT_TRUE(app.ask("shot " + h.home.file("sent.png"))["ok"].boolValue());
    EXPECT_TRUE(app.ask("alert Ok")["ok"].boolValue());

    // Records without a category are expected in Uncategorized, while the bookmark file and its
    // note keep the place under Bookmarks that they have in Documents.
    EXPECT_EQ(fs::file_size(server.file("Uncategorized/Rec1.mp3")), fs::file_size(rec1));
    EXPECT_TRUE(fs::exists(server.file("Uncategorized/Rec2.mp3")));
    EXPECT_EQ(testing_support::readAll(server.file("Bookmarks/Rec1.mp3.bm")),
              testing_support::readAll(h.home.file("Documents/Bookmarks/Rec1.mp3.bm")));
    EXPECT_EQ(testing_support::readAll(server.file("Bookmarks/Data/note1.txt")), "the note");
    EXPECT_TRUE(app.quit());
}

TEST(DropboxEndToEnd, ALargeExportCancelledHalfwaySendsNothingMore)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    DropboxHome h;
    ASSERT_TRUE(h.started);
    auto& fake = h.fake;
    auto& server = h.server;
    std::string const big = h.home.write("Documents/Big.wav", testing_support::silentWavBytes(1000));
    // The test needs a record big enough to go up through an upload session, since it waits for an
    // append. Growing the file on disk fills the new part with zeros without building 150 MB in
    // memory.
    fs::resize_file(big, 150'000'000);
    // The session's first append is held at the service while the person cancels.
    fake.addFault("files/upload_session/append_v2", { FakeDropbox::Fault::Kind::Delay, 0, {}, 8 });
    App app(h.home.path(), { "--automation", "-" }, h.env(), App::Display::Keep);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(e2e::sendAllChecked(app));

    // The cancel has to fall while the upload is under way, so the send button is left alone until
    // the append route shows in the fake's log, for at most 100 rounds of 0.1 s.
    bool appending = false;
    for (int i = 0; i < 100 && !appending; ++i) {
        for (auto const& r : fake.log())
            appending = appending || r.route == "files/upload_session/append_v2";
        if (!appending)
            app.ask("wait 0.1");
    }
    ASSERT_TRUE(appending);
    ASSERT_TRUE(app.ask("tap sendButtonTool")["ok"].boolValue());
    ASSERT_FALSE(waitForText(app, std::regex("Cancel uploading"), 5).empty());
    ASSERT_TRUE(app.ask("alert YES")["ok"].boolValue());
    EXPECT_FALSE(waitForText(app, std::regex("Uploading to Dropbox was cancelled"), 10).empty());
    EXPECT_TRUE(app.ask("shot " + h.home.file("cancelled.png"))["ok"].boolValue());
    EXPECT_TRUE(app.ask("alert Ok")["ok"].boolValue());

    std::size_t const seen = fake.log().size();
    // Ten seconds outlast the 8 s for which the append is held, so a request that followed its
    // late answer would still be counted.
    app.ask("wait 10");
    EXPECT_EQ(fake.log().size(), seen) << "nothing is sent after the cancel";
    // An upload session only becomes a file through its finish call, so without one the server has
    // no Big.wav, not even a partial one.
    for (auto const& r : fake.log())
        EXPECT_NE(r.route, "files/upload_session/finish");
    EXPECT_FALSE(fs::exists(server.file("Uncategorized/Big.wav")));
    EXPECT_TRUE(app.quit());
}

TEST(DropboxEndToEnd, TheSyncAtStartKeepsBothRecordsOfOneName)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    DropboxHome h(R"({"isAutoDropBox": true})");
    ASSERT_TRUE(h.started);
    // The two records named Rec1.mp3 differ in length, 3000 frames here and 1000 on the server,
    // and the checks below tell them apart by that.
    std::string const mine = testing_support::mp3FrameBytes(3000);
    h.home.write("Documents/Rec1.mp3", mine);
    h.server.write("Uncategorized/Rec1.mp3", testing_support::mp3FrameBytes(1000));
    fs::create_directories(h.server.file("Bookmarks/Data"));
    App app(h.home.path(), { "--automation", "-" }, h.env(), App::Display::Keep);
    ASSERT_TRUE(app.started());

    ASSERT_FALSE(waitForText(app, std::regex("The recording with the same name exists on your Dropbox"), 20).empty());
    EXPECT_TRUE(app.ask("shot " + h.home.file("sheet.png"))["ok"].boolValue());
    ASSERT_TRUE(app.ask("alert Keep both")["ok"].boolValue());
    // The local record takes a stamped name, which is then sent as a new record.
    std::string renamed;
    // A file counts only when its name starts with "Rec1_" and it has the full size of the local
    // record, so neither the server's Rec1.mp3 nor an incomplete upload ends the wait. The plain
    // directory iterator throws on a missing folder; Uncategorized exists because the test put a
    // record there.
    for (int i = 0; i < 100 && renamed.empty(); ++i) {
        for (auto const& e : fs::directory_iterator(h.server.file("Uncategorized")))
            if (e.path().filename().string().rfind("Rec1_", 0) == 0 && fs::file_size(e.path()) == mine.size())
                renamed = e.path().filename().string();
        if (renamed.empty())
            app.ask("wait 0.1");
    }
    ASSERT_FALSE(renamed.empty());
    EXPECT_TRUE(std::regex_match(renamed, std::regex("Rec1_[0-9]{10}:[0-9]{2}:[0-9]{2}\\.mp3"))) << renamed;
    // The same stamped name must be found on the device, which shows that the local file itself
    // was renamed and not just its copy on the server.
    EXPECT_EQ(testing_support::readAll(h.home.file("Documents/" + renamed)), mine);
    EXPECT_EQ(fs::file_size(h.server.file("Uncategorized/Rec1.mp3")), testing_support::mp3FrameBytes(1000).size());
    // The download phase then brings the server's Rec1.mp3, which the device no longer has.
    std::string const theirs = testing_support::mp3FrameBytes(1000);
    // Comparing the whole content keeps a download that is still being written from ending the
    // wait.
    for (int i = 0; i < 100 && testing_support::readAll(h.home.file("Documents/Rec1.mp3")) != theirs; ++i)
        app.ask("wait 0.1");
    EXPECT_EQ(testing_support::readAll(h.home.file("Documents/Rec1.mp3")), theirs);
    EXPECT_TRUE(app.quit());
}

TEST(DropboxEndToEnd, TheSyncStopsAtANameThatTwoRemoteFoldersHold)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    DropboxHome h(R"({"isAutoDropBox": true})");
    ASSERT_TRUE(h.started);
    // All copies hold the same bytes, so no difference in size can raise the alert: what stops the
    // sync is Rec2.mp3 lying in both Home and Uncategorized.
    std::string const take = testing_support::mp3FrameBytes(2000);
    h.home.write("Documents/Rec2.mp3", take);
    h.home.write("Documents/Rec3.mp3", take);
    h.server.write("Uncategorized/Rec2.mp3", take);
    h.server.write("Home/Rec2.mp3", take);
    App app(h.home.path(), { "--automation", "-" }, h.env(), App::Display::Keep);
    ASSERT_TRUE(app.started());

    // The character class takes letters and commas only, so the match ends with the folder list.
    // The order of the two folders is not fixed, and both are accepted.
    std::string const alert = waitForText(app, std::regex("1\\.Rec2\\.mp3: [A-Za-z,]*"), 20);
    EXPECT_TRUE(alert == "1.Rec2.mp3: Home,Uncategorized" || alert == "1.Rec2.mp3: Uncategorized,Home") << alert;
    EXPECT_TRUE(app.ask("shot " + h.home.file("same-name.png"))["ok"].boolValue());
    EXPECT_TRUE(app.ask("alert Ok")["ok"].boolValue());
    // The count is taken after the alert is answered; a sync that went on from there would add
    // requests during the two seconds.
    std::size_t const seen = h.fake.log().size();
    app.ask("wait 2");
    EXPECT_EQ(h.fake.log().size(), seen) << "the sync has stopped";
    for (auto const& r : h.fake.log())
        EXPECT_NE(r.route, "files/download");
    EXPECT_TRUE(fs::exists(h.server.file("Uncategorized/Rec3.mp3"))) << "phase 3 sent the record Dropbox lacked";
    EXPECT_TRUE(app.quit());
}

namespace {

// "<name>" -> content of every file of one side, by kind: records (with their folder on the server), bookmark
// files, and notes and photos.
struct Side {
    // Keyed by bare file name, so that the device's flat folder and the server's tree can be
    // compared with plain map equality. Two records of one name would share an entry, so the tree
    // a test sets up must hold each name once.
    std::map<std::string, std::string> records, bookmarks, data;
    std::map<std::string, std::string> folders;   // record -> its folder on the server
};

// With an error code, iterating a folder that does not exist yields no entries instead of
// throwing. The test calls this repeatedly while the sync may still be creating folders. The check
// for regular files leaves out Bookmarks and Data themselves.
Side localSide(std::string const& documents)
{
    Side side;
    std::error_code ec;
    for (auto const& e : fs::directory_iterator(documents, ec))
        if (e.is_regular_file())
            side.records[e.path().filename().string()] = testing_support::readAll(e.path().string());
    for (auto const& e : fs::directory_iterator(documents + "/Bookmarks", ec))
        if (e.is_regular_file())
            side.bookmarks[e.path().filename().string()] = testing_support::readAll(e.path().string());
    for (auto const& e : fs::directory_iterator(documents + "/Bookmarks/Data", ec))
        side.data[e.path().filename().string()] = testing_support::readAll(e.path().string());
    return side;
}

Side serverSide(std::string const& root)
{
    Side side;
    for (auto const& e : fs::recursive_directory_iterator(root)) {
        // The fake's staging files lie under the same root but are no part of the tree that the
        // program sees.
        if (!e.is_regular_file() || e.path().string().find(".fake-dropbox-staging") != std::string::npos)
            continue;
        auto const rel = fs::relative(e.path(), root);
        // The first path component decides the folder, however deep the file lies:
        // Ideas/Old/Rec4.mp3 gives the record Rec4.mp3 in the folder Ideas. Under Bookmarks, a
        // file directly inside it is a bookmark file, and one further down, such as
        // Bookmarks/Data/note3.txt, is data.
        std::string const top = rel.begin()->string(), name = e.path().filename().string();
        std::string const content = testing_support::readAll(e.path().string());
        if (top != "Bookmarks") {
            side.records[name] = content;
            side.folders[name] = top;
        } else if (rel.parent_path() == "Bookmarks") {
            side.bookmarks[name] = content;
        } else {
            side.data[name] = content;
        }
    }
    return side;
}

// The names given here refer to files in Bookmarks/Data, which the caller has to write separately.
// An empty `photo` leaves PhotoPaths without a child.
std::string bookmarkFile(std::string const& note, std::string const& photo)
{
    return "<?xml version=\"1.0\"?>\n<Bookmarks><Bookmark Name=\"b\" Position=\"500\" Play=\"false\" IsDefault=\"false\" "
           "textPathFile=\"" + note + "\"><PhotoPaths>" + (photo.empty() ? "" : "<PhotoPath>" + photo + "</PhotoPath>")
         + "</PhotoPaths></Bookmark></Bookmarks>\n";
}

}

TEST(DropboxEndToEnd, OneSyncBringsTheLibraryAndTheServerInStep)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    DropboxHome h(R"({"isAutoDropBox": true})");
    ASSERT_TRUE(h.started);
    // The local library: records in two categories, with bookmark files, notes and a photo.
    fnd::Locations::setSandboxForTesting(h.home.path());
    fnd::UserDefaults::resetStandardForTesting();
    // The two arrays run in parallel: Work holds Rec1.mp3 and Home holds Rec2.mp3. The JSON text
    // is stored as data, not as a string, and the check at the end reads it back the same way.
    std::string const map = R"({"$class":"MyMap","keyArr":["Work","Home"],"valueArr":[["Rec1.mp3"],["Rec2.mp3"]]})";
    fnd::UserDefaults::standard().setObject("categoriesRestoreArr", fnd::Value(fnd::Data(map.begin(), map.end())));
    fnd::UserDefaults::standard().synchronize();
    fnd::Locations::setSandboxForTesting("");
    fnd::UserDefaults::resetStandardForTesting();
    h.home.write("Documents/Rec1.mp3", testing_support::mp3FrameBytes(1200));
    h.home.write("Documents/Rec2.mp3", testing_support::mp3FrameBytes(1500));
    h.home.write("Documents/Bookmarks/Rec1.mp3.bm", bookmarkFile("note1.txt", "photo1.png"));
    h.home.write("Documents/Bookmarks/Rec2.mp3.bm", bookmarkFile("note2.txt", ""));
    h.home.write("Documents/Bookmarks/Data/note1.txt", "first note");
    h.home.write("Documents/Bookmarks/Data/photo1.png", "first photo");
    h.home.write("Documents/Bookmarks/Data/note2.txt", "second note");
    // The server: records in other folders (one named like the uncategorized list), Rec2.mp3 of another size, and a
    // bookmark file with its data.
    std::string const theirs2 = testing_support::mp3FrameBytes(900);
    // Home is also the local category of Rec2.mp3, so the two copies differ in size alone, 900
    // frames here against 1500 on the device.
    h.server.write("Home/Rec2.mp3", theirs2);
    h.server.write("Talks/Rec3.mp3", testing_support::mp3FrameBytes(800));
    h.server.write("Ideas/Old/Rec4.mp3", testing_support::mp3FrameBytes(700));
    h.server.write("Uncategorized/Rec5.mp3", testing_support::mp3FrameBytes(600));
    h.server.write("Bookmarks/Rec3.mp3.bm", bookmarkFile("note3.txt", "photo3.png"));
    h.server.write("Bookmarks/Data/note3.txt", "third note");
    h.server.write("Bookmarks/Data/photo3.png", "third photo");
    App app(h.home.path(), { "--automation", "-" }, h.env(), App::Display::Keep);
    ASSERT_TRUE(app.started());

    // Uploading, the record of another size is skipped; downloading, the server's copy overwrites it.
    ASSERT_FALSE(waitForText(app, std::regex("Rec2.mp3 - The recording with the same name exists on your Dropbox"), 20).empty());
    // Skip leaves the server's copy alone for the upload phase, so the same difference comes up
    // again when the download phase reaches Rec2.mp3. The two alerts are told apart by "on your
    // Dropbox" and "on your iOS device".
    ASSERT_TRUE(app.ask("alert Skip")["ok"].boolValue());
    ASSERT_FALSE(waitForText(app, std::regex("The recording with the same name exists on your iOS device"), 20).empty());
    EXPECT_FALSE(waitForText(app, std::regex("Local file size: [0-9.]+ Kb"), 1).empty());
    EXPECT_TRUE(app.ask("shot " + h.home.file("download-alert.png"))["ok"].boolValue());
    ASSERT_TRUE(app.ask("alert Overwrite")["ok"].boolValue());
    ASSERT_FALSE(waitForText(app, std::regex("Title overwrite from dropbox"), 10).empty());
    // Overwriting takes a second confirmation; until it is answered the local Rec2.mp3 is not yet
    // settled.
    ASSERT_TRUE(app.ask("alert YES")["ok"].boolValue());

    // The sync ends with the data files; then both sides hold the same files.
    std::string const documents = h.home.file("Documents");
    // photo3.png starts out on the server only, so its arrival on the device marks the data phase.
    // The wait is at most 300 rounds of 0.1 s, and the second after it leaves time for files still
    // being written.
    for (int i = 0; i < 300 && localSide(documents).data.count("photo3.png") == 0; ++i)
        app.ask("wait 0.1");
    app.ask("wait 1");
    EXPECT_TRUE(app.ask("shot " + h.home.file("synced.png"))["ok"].boolValue());
    Side const mine = localSide(documents), server = serverSide(h.server.path());
    EXPECT_EQ(mine.records, server.records);
    EXPECT_EQ(mine.bookmarks, server.bookmarks);
    EXPECT_EQ(mine.data, server.data);
    // Equal maps could also be equally incomplete, so the totals are fixed too: Rec1 to Rec5, the
    // bookmark files of Rec1, Rec2 and Rec3, and three notes with two photos.
    EXPECT_EQ(mine.records.size(), 5u);
    EXPECT_EQ(mine.bookmarks.size(), 3u);
    EXPECT_EQ(mine.data.size(), 5u);
    EXPECT_EQ(mine.records.at("Rec2.mp3"), theirs2) << "overwritten from the server";
    // Rec1.mp3 went up into the folder of its category, Work. The other four stay where the server
    // had them, with Rec4.mp3 listed under the top folder of Ideas/Old.
    EXPECT_EQ(server.folders, (std::map<std::string, std::string> {
                                  { "Rec1.mp3", "Work" }, { "Rec2.mp3", "Home" }, { "Rec3.mp3", "Talks" }, { "Rec4.mp3", "Ideas" },
                                  { "Rec5.mp3", "Uncategorized" } }));
    for (auto const& r : h.fake.log())
        EXPECT_NE(r.route, "files/delete_v2") << "nothing is deleted in this sync";
    EXPECT_TRUE(app.quit());

    // The server's folders are categories with their records.
    fnd::Locations::setSandboxForTesting(h.home.path());
    // The program has quit by now, so its categories are no longer changing. The reset gives this
    // process fresh defaults for the program's home, as when the map was seeded above.
    fnd::UserDefaults::resetStandardForTesting();
    fnd::Value const stored = fnd::UserDefaults::standard().objectForKey("categoriesRestoreArr");
    fnd::Locations::setSandboxForTesting("");
    fnd::UserDefaults::resetStandardForTesting();
    ASSERT_TRUE(stored.isData());
    std::string const archive(stored.dataValue().begin(), stored.dataValue().end());
    // The brackets belong to the search: `["Rec3.mp3"]` matches only a list whose sole entry is
    // that record. The match is on text, so it also relies on the archive being written without
    // spaces.
    for (auto const& part : { R"("Talks")", R"("Ideas")", R"(["Rec3.mp3"])", R"(["Rec4.mp3"])" })
        EXPECT_NE(archive.find(part), std::string::npos) << part << " in " << archive;
    EXPECT_EQ(archive.find("Uncategorized"), std::string::npos) << "a record of that folder stays uncategorized";
    EXPECT_EQ(archive.find("Rec5.mp3"), std::string::npos) << archive;
}

TEST(DropboxEndToEnd, AStoppedRecordingGoesToDropboxWithAutoSyncOn)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    DropboxHome h(R"({"isAutoDropBox": true})");
    ASSERT_TRUE(h.started);
    auto env = h.env();
    // A generated tone takes the place of the microphone, so the recording does not depend on the
    // machine's audio devices.
    env.push_back({ "MURMURCASE_AUDIO", "synthetic" });
    env.push_back({ "MURMURCASE_SYNTHETIC", "sine:440:-20" });
    App app(h.home.path(), { "--automation", "-" }, env, App::Display::Keep);
    ASSERT_TRUE(app.started());
    // The sync at start finds nothing to do and ends; the recording made then is sent on its own.
    app.ask("wait 1");
    ASSERT_TRUE(e2e::recordFor(app, 2));
    std::string sent;
    for (int i = 0; i < 100 && sent.empty(); ++i) {
        // Nothing was put on the server beforehand, so Uncategorized may not exist until the
        // upload makes it; the error code turns that into an empty listing.
        std::error_code ec;
        for (auto const& e : fs::directory_iterator(h.server.file("Uncategorized"), ec))
            sent = e.path().filename().string();
        if (sent.empty())
            app.ask("wait 0.1");
    }
    ASSERT_FALSE(sent.empty());
    // The loop above ends as soon as a name appears, whatever the file's size, hence the pause
    // before the sizes are compared.
    app.ask("wait 0.5");
    EXPECT_EQ(fs::file_size(h.server.file("Uncategorized/" + sent)), fs::file_size(h.home.file("Documents/" + sent)));
    // Here the empty string is the result wanted: ten polls over about a second must not find the
    // message that a manual export shows.
    EXPECT_EQ(waitForText(app, std::regex("Sending files to DropBox completed successfully"), 1), "")
        << "no completion message with auto sync on";
    EXPECT_TRUE(app.quit());
}

TEST(DropboxEndToEnd, ARecordDeletedToTheBinGoesFromDropboxAndARecordingStoppedMeanwhileGoesUp)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    DropboxHome h(R"({"isAutoDropBox": true})");
    ASSERT_TRUE(h.started);
    std::string const take = testing_support::mp3FrameBytes(2000);
    std::string const bookmarks =
        "<?xml version=\"1.0\"?>\n<Bookmarks><Bookmark Name=\"b\" Position=\"500\" Play=\"false\" IsDefault=\"false\" "
        "textPathFile=\"talk.txt\"><PhotoPaths><PhotoPath>talk.png</PhotoPath></PhotoPaths></Bookmark></Bookmarks>";
    // Paths as they are on the server. Together they are all that belongs to the record Talk: the
    // audio, its bookmark file, and the note and photo named in it.
    std::vector<std::pair<std::string, std::string>> const copies {
        { "Uncategorized/Talk.mp3", take }, { "Bookmarks/Talk.mp3.bm", bookmarks },
        { "Bookmarks/Data/talk.txt", "a note" }, { "Bookmarks/Data/talk.png", "a photo" } };
    for (auto const& [path, bytes] : copies) {
        h.server.write(path, bytes);
        // "Uncategorized/" is 14 characters long, so Uncategorized/Talk.mp3 becomes
        // Documents/Talk.mp3, while Bookmarks/Talk.mp3.bm keeps its path and becomes
        // Documents/Bookmarks/Talk.mp3.bm. Writing the same bytes to both sides leaves the first
        // sync nothing to ask about.
        h.home.write("Documents/" + (path.rfind("Uncategorized/", 0) == 0 ? path.substr(14) : path), bytes);
    }
    auto env = h.env();
    env.push_back({ "MURMURCASE_AUDIO", "synthetic" });
    env.push_back({ "MURMURCASE_SYNTHETIC", "sine:440:-20" });
    App app(h.home.path(), { "--automation", "-" }, env, App::Display::Keep);
    ASSERT_TRUE(app.started());
    // The sync at start finds both sides equal; it is over once the fake has heard nothing for a second.
    for (std::size_t seen = 0, i = 0; i < 200 && (seen == 0 || seen != h.fake.log().size()); ++i) {
        // The loop goes on while `seen` is 0, so the quiet before the first request is not taken
        // for the end. After that, a count that is the same before and after the one-second wait
        // ends it.
        seen = h.fake.log().size();
        app.ask("wait 1");
    }

    // The first deletion is held at the service, so that the recording below stops while deletions are outstanding.
    h.fake.addFault("files/delete_v2", { FakeDropbox::Fault::Kind::Delay, 0, {}, 6 });
    ASSERT_TRUE(app.ask("tap toolsButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("row listView 0")["ok"].boolValue());
    ASSERT_TRUE(e2e::tapWhenReady(app, "deleteButtonTool")["ok"].boolValue());
    ASSERT_TRUE(app.ask("alert Delete Record")["ok"].boolValue());
    // The second tap leaves the selection mode again before the recording starts.
    ASSERT_TRUE(app.ask("tap toolsButton")["ok"].boolValue());
    // The local record must be gone at once, although the service is still holding the first
    // deletion.
    EXPECT_FALSE(fs::exists(h.home.file("Documents/Talk.mp3")));
    ASSERT_TRUE(e2e::recordFor(app, 2));
    // Counted right after a recording of about 2 s, well inside the 6 s delay. Four copies are to
    // be deleted, so a count of at most one shows that the others were still waiting behind the
    // held request.
    std::size_t deletesWhenStopped = 0;
    for (auto const& r : h.fake.log())
        deletesWhenStopped += r.route == "files/delete_v2";

    std::string sent;
    bool gone = false;
    // Upload and deletions may finish in either order, so the loop runs until both are done.
    // `gone` starts afresh as true in each round and is cleared by any copy still on the server.
    // Talk.mp3 is passed over in the listing because it may lie beside the new recording until its
    // deletion goes through.
    for (int i = 0; i < 200 && (sent.empty() || !gone); ++i) {
        std::error_code ec;
        for (auto const& e : fs::directory_iterator(h.server.file("Uncategorized"), ec))
            if (e.path().filename() != "Talk.mp3")
                sent = e.path().filename().string();
        gone = true;
        for (auto const& [path, bytes] : copies)
            gone = gone && !fs::exists(h.server.file(path));
        if (sent.empty() || !gone)
            app.ask("wait 0.1");
    }
    EXPECT_LE(deletesWhenStopped, 1u) << "the held deletion was still outstanding at the stop";
    // Checked again path by path, so that a failure names the copy that stayed behind.
    for (auto const& [path, bytes] : copies)
        EXPECT_FALSE(fs::exists(h.server.file(path))) << path;
    ASSERT_FALSE(sent.empty()) << "the stopped recording was uploaded";
    app.ask("wait 0.5");
    EXPECT_EQ(fs::file_size(h.server.file("Uncategorized/" + sent)), fs::file_size(h.home.file("Documents/" + sent)));
    EXPECT_TRUE(fs::exists(h.home.file("Documents/Deleted/Bookmarks/Talk.mp3.bm"))) << "the local copies lie in the bin";
    EXPECT_TRUE(app.quit());
}
