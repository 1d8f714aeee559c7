/*
 * Exercises a keychain kept in a file, where short-lived item objects read and write one store by
 * name and optional group. Each test points the app's locations at its own temporary folder, so
 * stores do not mix between tests. Beyond round trips, the tests damage the store, replace it or
 * its folder, and write from two processes, then check both what the items report and what is left
 * on disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "security/Keychain.h"
#include "support/Processes.h"
#include "support/TempDir.h"

using sec::KeychainItem;
using testing_support::TempDir;
using testing_support::readAll;

namespace {

// The sandbox must be set before the first item is used, since the store's path depends on it.
// TearDown runs before `dir` is destroyed, so the setting does not outlive the folder.
struct Keychain : ::testing::Test {
    void SetUp() override { fnd::Locations::setSandboxForTesting(dir.path()); }
    void TearDown() override { fnd::Locations::setSandboxForTesting(""); }
    TempDir dir;
};

// The mask drops the file type and special bits, so a regular file's 0100600 becomes 0600. If stat
// fails, the failure is recorded and the zeroed struct gives 0. Links are followed.
unsigned modeOf(std::string const& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

}

TEST_F(Keychain, ItemsRoundTripAcrossInstancesAndStayApart)
{
    // The explicit length keeps the bytes after the embedded zero; without it the string would end
    // after four. The last byte, 0xff, never occurs in valid UTF-8, so the store cannot assume
    // text.
    std::string const secret("s3cr\0t\xff", 7);   // any bytes
    ASSERT_TRUE(KeychainItem("Dropbox").setData(secret));
    ASSERT_TRUE(KeychainItem("Dropbox").setAttribute("service", "files"));
    ASSERT_TRUE(KeychainItem("Dropbox", "group.shared").setData("other"));

    KeychainItem again("Dropbox");
    EXPECT_TRUE(again.hasData());
    EXPECT_EQ(again.data(), secret);
    EXPECT_EQ(again.attribute("service"), "files");
    EXPECT_EQ(again.attribute("account"), "");
    EXPECT_EQ(KeychainItem("Dropbox", "group.shared").data(), "other");
    EXPECT_EQ(KeychainItem("Dropbox", "group.shared").attribute("service"), "");
    // A missing item reads as an empty string, so hasData is what tells it from an item holding
    // empty data.
    EXPECT_FALSE(KeychainItem("Box").hasData());
    EXPECT_EQ(KeychainItem("Box").data(), "");

    // A change through one instance is seen by another made earlier.
    ASSERT_TRUE(KeychainItem("Dropbox").setData("next"));
    EXPECT_EQ(again.data(), "next");
}

TEST_F(Keychain, StoreIsPrivate)
{
    ASSERT_TRUE(KeychainItem("ftp").setData("pw"));
    auto path = KeychainItem::storePath();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(path.rfind(fnd::Locations::library() + "/", 0), 0u) << path;
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(path.substr(0, path.rfind('/'))), 0700u);
}

TEST_F(Keychain, ResetForgetsOnlyThatItem)
{
    KeychainItem item("ftp");
    ASSERT_TRUE(item.setData("pw"));
    ASSERT_TRUE(item.setAttribute("account", "me"));
    ASSERT_TRUE(KeychainItem("mail").setData("kept"));
    ASSERT_TRUE(item.reset());
    EXPECT_FALSE(item.hasData());
    EXPECT_EQ(item.data(), "");
    EXPECT_EQ(item.attribute("account"), "");
    EXPECT_EQ(KeychainItem("mail").data(), "kept");
    // Looks at the raw file because the item's name must be gone too, not merely its values.
    EXPECT_EQ(readAll(KeychainItem::storePath()).find("ftp"), std::string::npos);
}

TEST_F(Keychain, UnreadableStoreIsMovedAsideAndReadsEmpty)
{
    ASSERT_TRUE(KeychainItem("ftp").setData("pw"));
    auto path = KeychainItem::storePath();
    ASSERT_TRUE(fnd::FileManager::writeAtomically(path, "{ not json", 0600));

    // This read alone has to move the damaged file aside, as the copy is checked before any write.
    // The later write then starts a new store and must leave the copy as it was.
    EXPECT_FALSE(KeychainItem("ftp").hasData());
    EXPECT_EQ(readAll(path + ".unreadable"), "{ not json");
    ASSERT_TRUE(KeychainItem("ftp").setData("again"));
    EXPECT_EQ(KeychainItem("ftp").data(), "again");
    EXPECT_EQ(readAll(path + ".unreadable"), "{ not json");
}

TEST_F(Keychain, TwoProcessesWritingAtOnceLoseNothing)
{
    // Each child adds 100 names of its own, so all 200 must exist at the end. If both loaded the
    // store, added an item and saved without excluding each other, the later save would drop the
    // other's item. Failures come back as exit codes, since an expectation failing in a child
    // would not reach this process.
    auto codes = testing_support::runAtOnceInChildren(2, [](int who) {
        for (int i = 0; i < 100; ++i)
            if (!KeychainItem("item-" + std::to_string(who) + "-" + std::to_string(i)).setData(std::to_string(i)))
                return 1;
        return 0;
    });
    EXPECT_EQ(codes, (std::vector<int> { 0, 0 }));
    for (int who = 0; who < 2; ++who)
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(KeychainItem("item-" + std::to_string(who) + "-" + std::to_string(i)).data(), std::to_string(i));
}

TEST_F(Keychain, AnUnreadableStoreIsNeverWrittenOver)
{
    ASSERT_TRUE(KeychainItem("ftp").setData("pw"));
    auto path = KeychainItem::storePath();
    std::vector<std::string> damaged { "{ not json", std::string(100000, '{') };
    // Each round damages the store that the previous round's write created. The first copy takes
    // the plain suffix, so the second must find that name in use and go to "-2" instead of
    // replacing it.
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(fnd::FileManager::writeAtomically(path, damaged[i], 0600));
        EXPECT_FALSE(KeychainItem("ftp").hasData());
        ASSERT_TRUE(KeychainItem("ftp").setData("again"));
    }
    EXPECT_EQ(readAll(path + ".unreadable"), damaged[0]);
    EXPECT_EQ(readAll(path + ".unreadable-2"), damaged[1]);
    EXPECT_EQ(KeychainItem("ftp").data(), "again");

    // A store that exists but cannot be read at all (here a folder in its place) makes writes fail and stays.
    ASSERT_TRUE(fnd::FileManager::remove(path));
    // Creating the subfolder also creates a folder at the store's own path, which is why the file
    // had to be removed first. The subfolder shows later whether the failed write disturbed
    // anything.
    ASSERT_TRUE(fnd::FileManager::createDirectory(path + "/kept"));
    EXPECT_FALSE(KeychainItem("ftp").setData("x"));
    EXPECT_TRUE(fnd::FileManager::isDirectory(path + "/kept"));
}

TEST_F(Keychain, TheStoresFolderIsCheckedAtEveryOpen)
{
    ASSERT_TRUE(KeychainItem("ftp").setData("pw"));
    auto path = KeychainItem::storePath();
    auto folder = path.substr(0, path.rfind('/'));

    // Opened to others meanwhile: closed again before the next read.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(KeychainItem("ftp").data(), "pw");
    EXPECT_EQ(modeOf(folder), 0700u);

    // Replaced by a link to a folder elsewhere: refused, nothing written there.
    TempDir elsewhere;
    ASSERT_TRUE(fnd::FileManager::move(folder, elsewhere.file("moved")));
    // The link leads to the real, intact store, where "pw" could still be read. The empty result
    // below therefore shows that reading through the link is refused, not that the data is
    // missing.
    ASSERT_EQ(::symlink(elsewhere.file("moved").c_str(), folder.c_str()), 0);
    EXPECT_FALSE(KeychainItem("ftp").setData("through the link"));
    EXPECT_EQ(KeychainItem("ftp").data(), "");
    EXPECT_EQ(readAll(elsewhere.file("moved/" + path.substr(path.rfind('/') + 1))).find("through"), std::string::npos);
}
