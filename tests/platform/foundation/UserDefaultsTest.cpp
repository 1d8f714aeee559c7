/*
 * Checks the settings store, which keeps typed values in memory and saves them as JSON in one
 * file. A change reaches the disk when the main loop runs, when synchronize is called or when the
 * store is destroyed. Tests often open a second store on the same path to prove what was really
 * saved. The fixture gives each test a manual loop and a fresh folder, so a deferred write happens
 * when the test asks for it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "support/TempDir.h"

using fnd::UserDefaults;
using fnd::Value;
using testing_support::TempDir;
using testing_support::readAll;

namespace {

struct Defaults : ::testing::Test {
    void SetUp() override { fnd::RunLoop::resetMainForTesting(true); }
    void TearDown() override { fnd::RunLoop::resetMainForTesting(true); }
    TempDir dir;
    // Built from dir, so dir must stay declared above it. Nothing here creates the Preferences
    // folder; saving has to do that.
    std::string path = dir.file("Preferences/settings.json");
};

}

TEST_F(Defaults, AbsentKeysAnswerZeroFalseOrEmpty)
{
    UserDefaults d(path);
    d.setString("isIcloud", "");   // present keys of other types answer the same way
    d.setObject("recTemplate", fnd::Array { 1, 2 });
    for (std::string key : { "neverSet", "isIcloud", "recTemplate" }) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(d.boolForKey(key));
        EXPECT_EQ(d.integerForKey(key), 0);
        EXPECT_EQ(d.floatForKey(key), 0.0f);
        EXPECT_EQ(d.doubleForKey(key), 0.0);
        EXPECT_TRUE(d.dataForKey(key).empty());
        EXPECT_TRUE(d.dictionaryForKey(key).empty());
    }
    // These getters stay out of the loop because a stored key holds their very type: isIcloud a
    // string and recTemplate an array of two.
    EXPECT_TRUE(d.objectForKey("neverSet").isNull());
    EXPECT_EQ(d.stringForKey("neverSet"), "");
    EXPECT_TRUE(d.arrayForKey("neverSet").empty());
    EXPECT_EQ(d.arrayForKey("recTemplate").size(), 2u);
}

TEST_F(Defaults, ValuesAndTheirTypesSurviveARestart)
{
    // Data and dates have no JSON form of their own, so equality after the reload shows that the
    // file records their type as well.
    fnd::Dictionary all {
        { "isSmartPause", true },
        { "howToPlay", 4 },
        { "gain", 0.75 },
        { "recTemplate", "Memo %dd" },
        { "token", fnd::Data { 0, 1, 255 } },
        { "lastOpened", fnd::Date { 123456.5 } },
        { "categoriesRestoreArr", fnd::Array { "All", fnd::Dictionary { { "Work", fnd::Array { "a.mp3" } } } } },
    };
    {
        UserDefaults d(path);
        for (auto const& [key, value] : all)
            d.setObject(key, value);
        d.setInteger("removed", 1);
        d.removeObject("removed");
    }   // written on destruction
    UserDefaults again(path);
    EXPECT_EQ(again.dictionaryRepresentation(), all);
    // Equality would not notice an integer that came back as a double, since numbers compare by
    // value, so the type is checked separately.
    EXPECT_TRUE(again.objectForKey("howToPlay").type() == Value::Type::Int);
    EXPECT_TRUE(again.objectForKey("lastOpened").isDate());
    EXPECT_EQ(again.stringForKey("howToPlay"), "4");
}

TEST_F(Defaults, RegisteredDefaultsAnswerUntilAValueIsStoredAndAreNeverWritten)
{
    UserDefaults d(path);
    // Registered defaults form a layer below the stored values: 3 shows through, a stored 5 hides
    // it, and removing the 5 uncovers the 3 again.
    d.registerDefaults({ { "howToPlay", 3 }, { "isSound", true } });
    EXPECT_EQ(d.integerForKey("howToPlay"), 3);
    EXPECT_TRUE(d.boolForKey("isSound"));
    d.setInteger("howToPlay", 5);
    EXPECT_EQ(d.integerForKey("howToPlay"), 5);
    d.removeObject("howToPlay");
    EXPECT_EQ(d.integerForKey("howToPlay"), 3);
    d.setBool("isSound", false);
    ASSERT_TRUE(d.synchronize());
    UserDefaults fresh(path);
    // The file holds the stored false, although that is also the answer for an absent key, and
    // nothing of the registered howToPlay.
    EXPECT_EQ(fresh.dictionaryRepresentation(), (fnd::Dictionary { { "isSound", false } }));
}

TEST_F(Defaults, ChangesAreWrittenOnceTheMainLoopRuns)
{
    UserDefaults d(path);
    d.setString("ftpServer", "example.org");
    d.setInteger("SenderPreffered", 2);
    // The setters alone write nothing, so several changes in a row can share one write on the
    // loop's next turn.
    EXPECT_FALSE(fnd::FileManager::exists(path));
    fnd::RunLoop::main().runUntilIdle();
    // The file is parsed directly and not through another store, so the test sees the JSON itself.
    auto onDisk = Value::fromJson(readAll(path));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ((*onDisk)["ftpServer"], Value("example.org"));
    EXPECT_EQ((*onDisk)["SenderPreffered"], Value(2));
}

TEST_F(Defaults, AnUnreadableFileIsKeptAside)
{
    dir.write("Preferences/settings.json", "{\"half\": ");
    UserDefaults d(path);
    // Broken JSON leaves the store empty and usable. The save below would then replace the old
    // content for good, which is why it is kept under another name.
    EXPECT_TRUE(d.dictionaryRepresentation().empty());
    d.setBool("isIcloud", true);
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(readAll(path + ".unreadable"), "{\"half\": ");
    EXPECT_TRUE(UserDefaults(path).boolForKey("isIcloud"));
}

TEST_F(Defaults, AFailedWriteReportsFailureAndKeepsTheValues)
{
    // A regular file in place of the parent folder makes the write fail whatever rights the user
    // has, which a folder without write permission would not do for root.
    auto blocker = dir.write("blocker", "a file where the folder should be");
    UserDefaults d(blocker + "/settings.json");
    d.setInteger("howToPlay", 2);
    EXPECT_FALSE(d.synchronize());
    EXPECT_EQ(d.integerForKey("howToPlay"), 2);
}

TEST_F(Defaults, WritesFromSeveralThreadsAllLand)
{
    {
        UserDefaults d(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&d, t] {
                for (int i = 0; i < 50; ++i) {
                    // Names run from k0_0 to k3_49, 4 x 50 = 200 distinct keys, so one lost update
                    // lowers the final count. Each thread also saves on every tenth pass, so
                    // saving overlaps with changes from the others.
                    d.setInteger("k" + std::to_string(t) + "_" + std::to_string(i), i);
                    if (i % 10 == 0)
                        d.synchronize();
                }
            });
        }
        // The threads hold a reference to d, so they must end before the scope does; the
        // destructor then writes what is still unsaved.
        for (auto& t : threads)
            t.join();
    }
    UserDefaults again(path);
    EXPECT_EQ(again.dictionaryRepresentation().size(), 200u);
    EXPECT_EQ(again.integerForKey("k3_49"), 49);
}

TEST_F(Defaults, StandardLivesInTheSandboxPreferences)
{
    fnd::Locations::setSandboxForTesting(dir.path());
    // The shared store has to be made anew once the sandbox has moved. The second reset forces
    // "Memo" to come back from the file, and the last keeps the store from pointing into a deleted
    // folder.
    UserDefaults::resetStandardForTesting();
    UserDefaults::standard().setString("recTemplate", "Memo");
    UserDefaults::resetStandardForTesting();
    EXPECT_EQ(UserDefaults::standard().path(), fnd::Locations::preferences() + "/settings.json");
    EXPECT_EQ(UserDefaults::standard().stringForKey("recTemplate"), "Memo");
    UserDefaults::resetStandardForTesting();
    fnd::Locations::setSandboxForTesting("");
}
