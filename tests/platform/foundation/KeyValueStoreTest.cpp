/*
 * Runs several stores on one JSON file, as devices or processes sharing it would. A value that is
 * set stays pending in its store until synchronize, the main loop or the destructor writes it, and
 * the write is merged key by key with what the file holds. The other stores notice the change from
 * a watcher thread and announce it by a notification, which `Changes` records while `runMainUntil`
 * keeps the main loop going. A file that cannot be read is moved aside before it is written again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "foundation/FileManager.h"
#include "foundation/KeyValueStore.h"
#include "foundation/Locations.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "support/Processes.h"
#include "support/TempDir.h"

using fnd::KeyValueStore;
using fnd::Value;
using testing_support::TempDir;

namespace {

// Collects the external-change notifications of the stores it is told about.
struct Changes {
    // What one notification said, copied while it was delivered. `store` serves only for comparing
    // addresses afterwards, and `readInHandler` holds what the store returned for the probe key at
    // that very moment.
    struct Delivery {
        void const* store;
        std::set<std::string> keys;
        std::int64_t reason;
        Value readInHandler;
    };
    std::vector<Delivery> deliveries;
    std::string probeKey;

    Changes() : Changes("") {}
    explicit Changes(std::string probe) : probeKey(std::move(probe))
    {
        // The callback captures `this`, so the observer has to be removed in the destructor. It
        // hears every store's changes; keysFor and countFor sort them out by address.
        fnd::NotificationCenter::defaultCenter().addObserver(this, KeyValueStore::kDidChangeExternally,
                                                             [this](fnd::Notification const& n) {
            std::set<std::string> keys;
            for (auto const& k : n.userInfo["changedKeys"].arrayValue())
                keys.insert(k.stringValue());
            auto const* store = static_cast<KeyValueStore const*>(n.object);
            deliveries.push_back({ n.object, keys, n.userInfo["changeReason"].intValue(),
                                   probeKey.empty() ? Value() : store->objectForKey(probeKey) });
        });
    }
    ~Changes() { fnd::NotificationCenter::defaultCenter().removeObserver(this); }

    // Joins the keys of all deliveries for a store, because the changes may arrive in more than
    // one notification.
    std::set<std::string> keysFor(KeyValueStore const& store) const
    {
        std::set<std::string> all;
        for (auto const& d : deliveries)
            if (d.store == &store)
                all.insert(d.keys.begin(), d.keys.end());
        return all;
    }
    int countFor(KeyValueStore const& store) const
    {
        int n = 0;
        for (auto const& d : deliveries)
            n += d.store == &store;
        return n;
    }
};

// The watcher thread learns of the other writer through inotify, in real time: run the main loop until `done`
// or ten seconds pass.
template <typename Done>
bool runMainUntil(Done done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // The notifications are delivered by the main loop, so it has to run before each check.
        fnd::RunLoop::main().runUntilIdle();
        if (done())
            return true;
        std::this_thread::yield();
    }
    // Time is up without `done` coming true; callers assert on the result rather than hang.
    return false;
}

struct KeyValue : ::testing::Test {
    void SetUp() override { fnd::RunLoop::resetMainForTesting(true); }
    void TearDown() override { fnd::RunLoop::resetMainForTesting(true); }
    TempDir dir;
    // Built from `dir`, so it must stay declared after it. The folders in between do not exist
    // yet, and the store has to create them.
    std::string path = dir.file("iCloud/KeyValueStore/default.json");
};

}

TEST_F(KeyValue, AnotherDevicesWriteIsAnnouncedWithTheChangedKeys)
{
    KeyValueStore phone(path);
    KeyValueStore tablet(path);
    Changes changes("recTemplate");
    tablet.setObject("untouched", "same");
    ASSERT_TRUE(tablet.synchronize());
    ASSERT_TRUE(runMainUntil([&] { return changes.keysFor(phone).count("untouched"); }));
    // The tablet's first write has reached the phone and is forgotten here, so the count of 0 at
    // the end speaks only of the phone's own write.
    changes.deliveries.clear();

    phone.setObject("recTemplate", "Memo");
    phone.setObject("howToPlay", 2);
    ASSERT_TRUE(phone.synchronize());
    // Waits for both keys, however many notifications bring them.
    ASSERT_TRUE(runMainUntil([&] { return changes.keysFor(tablet).size() == 2; }));
    EXPECT_EQ(changes.keysFor(tablet), (std::set<std::string> { "howToPlay", "recTemplate" }));
    EXPECT_EQ(changes.deliveries.back().reason, 0);
    EXPECT_EQ(changes.deliveries.back().readInHandler, Value("Memo"));   // the new value is readable in the handler
    EXPECT_EQ(tablet.longLongForKey("howToPlay"), 2);
    EXPECT_EQ(changes.countFor(phone), 0);   // a device is not told of its own writes
}

TEST_F(KeyValue, WritesMergeKeyByKeyAndPendingLocalChangesWin)
{
    KeyValueStore phone(path);
    KeyValueStore tablet(path);
    Changes changes;
    phone.setObject("sort", 1);
    phone.setObject("recTemplate", "Phone");
    tablet.setObject("split", 5);
    tablet.setObject("recTemplate", "Tablet");   // pending while the phone writes
    ASSERT_TRUE(phone.synchronize());
    ASSERT_TRUE(runMainUntil([&] { return changes.keysFor(tablet).count("sort"); }));
    EXPECT_EQ(tablet.stringForKey("recTemplate"), "Tablet");
    // The phone's value is in the file by now, but the tablet's pending one hides it, so for the
    // tablet nothing has changed and nothing is announced.
    EXPECT_FALSE(changes.keysFor(tablet).count("recTemplate"));

    ASSERT_TRUE(tablet.synchronize());
    ASSERT_TRUE(runMainUntil([&] { return changes.keysFor(phone).count("split"); }));
    // The tablet wrote "split" and replaced the phone's own "recTemplate", so the phone hears of
    // both. "sort" was the phone's and stayed as it was.
    EXPECT_EQ(changes.keysFor(phone), (std::set<std::string> { "split", "recTemplate" }));
    auto onDisk = Value::fromJson(testing_support::readAll(path));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(*onDisk, Value(fnd::Dictionary { { "sort", 1 }, { "split", 5 }, { "recTemplate", "Tablet" } }));
    EXPECT_EQ(phone.dictionaryRepresentation(), onDisk->dictionaryValue());
}

TEST_F(KeyValue, AForeignWriterCanChangeAndRemoveKeys)
{
    ASSERT_TRUE(fnd::FileManager::createDirectory(dir.file("iCloud/KeyValueStore")));
    ASSERT_TRUE(fnd::FileManager::writeAtomically(path, R"({"a": 1, "b": "x", "c": [1]})"));
    KeyValueStore phone(path);
    EXPECT_EQ(phone.arrayForKey("c").size(), 1u);
    Changes changes;
    ASSERT_TRUE(fnd::FileManager::writeAtomically(path, R"({"a": 1, "b": "y"})"));
    // Of the three keys "a" is unchanged, "b" has a new value and "c" is missing; a removal counts
    // as a change, which makes two.
    ASSERT_TRUE(runMainUntil([&] { return changes.keysFor(phone).size() == 2; }));
    EXPECT_EQ(changes.keysFor(phone), (std::set<std::string> { "b", "c" }));
    EXPECT_EQ(phone.stringForKey("b"), "y");
    EXPECT_TRUE(phone.objectForKey("c").isNull());
}

TEST_F(KeyValue, ChangesAreKeptAcrossARestartAndWrittenByTheMainLoop)
{
    {
        KeyValueStore phone(path);
        phone.setObject("isIcloud", true);
        phone.setObject("gone", 1);
        // Set and removed again before any write, so the key must not appear after the restart.
        phone.removeObject("gone");
        fnd::RunLoop::main().runUntilIdle();   // the coalesced write
        EXPECT_TRUE(fnd::FileManager::exists(path));
        // The main loop does not run again before the store goes away, so only the destructor can
        // write this value.
        phone.setObject("afterTheWrite", "kept on destruction");
    }
    KeyValueStore again(path);
    EXPECT_EQ(again.dictionaryRepresentation(),
              (fnd::Dictionary { { "isIcloud", true }, { "afterTheWrite", "kept on destruction" } }));
}

TEST_F(KeyValue, AnUnreadableFileIsKeptAsideBeforeTheNextWrite)
{
    auto broken = dir.write("iCloud/KeyValueStore/default.json", "{\"sort\": ");
    KeyValueStore phone(path);
    // The text breaks off after the colon, so the store starts empty instead of failing. The
    // damaged file stays in place until the first write.
    EXPECT_TRUE(phone.dictionaryRepresentation().empty());
    phone.setObject("sort", 2);
    ASSERT_TRUE(phone.synchronize());
    EXPECT_EQ(testing_support::readAll(broken + ".unreadable"), "{\"sort\": ");
    // A fresh store has nothing in memory, so the value must come from the file.
    EXPECT_EQ(KeyValueStore(path).longLongForKey("sort"), 2);
}

TEST_F(KeyValue, DefaultStoreLivesInTheICloudRoot)
{
    // The sandbox has to be set before the reset, so that the default store is built anew inside
    // it. The second reset drops that store before the sandbox goes, so no later test gets one
    // with this path.
    fnd::Locations::setSandboxForTesting(dir.path());
    KeyValueStore::resetDefaultForTesting();
    EXPECT_EQ(KeyValueStore::defaultStore().path(), fnd::Locations::icloudRoot() + "/KeyValueStore/default.json");
    KeyValueStore::resetDefaultForTesting();
    fnd::Locations::setSandboxForTesting("");
}

TEST_F(KeyValue, TwoProcessesWritingAtOnceLoseNothing)
{
    // Each child writes 100 keys with its own prefix and synchronizes after every one, so the two
    // keep merging into a file the other has just changed. A write based on old content would drop
    // keys and leave fewer than 200. The return codes carry failures back to the parent.
    auto codes = testing_support::runAtOnceInChildren(2, [&](int who) {
        KeyValueStore device(path);
        for (int i = 0; i < 100; ++i) {
            device.setObject("p" + std::to_string(who) + "-" + std::to_string(i), i);
            if (!device.synchronize())
                return 1;
        }
        return 0;
    });
    EXPECT_EQ(codes, (std::vector<int> { 0, 0 }));
    auto all = KeyValueStore(path).dictionaryRepresentation();
    EXPECT_EQ(all.size(), 200u);
    for (int who = 0; who < 2; ++who)
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(all["p" + std::to_string(who) + "-" + std::to_string(i)], Value(i)) << who << " " << i;
}

TEST_F(KeyValue, AnUnreadableFileIsNeverWrittenOver)
{
    // Damaged twice, and once nested too deep to read: each damaged file is kept, none replaces another.
    std::vector<std::string> damaged { "{\"sort\": ", std::string(100000, '['), "[1]" };
    KeyValueStore phone(path);
    // "[1]" is valid JSON but no dictionary, so it counts as unreadable too.
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        // The file is replaced behind the back of a store that is already open, so synchronize
        // must look at the file again and not rely on what it read earlier.
        dir.write("iCloud/KeyValueStore/default.json", damaged[i]);
        phone.setObject("sort", int(i));
        ASSERT_TRUE(phone.synchronize());
    }
    EXPECT_EQ(testing_support::readAll(path + ".unreadable"), damaged[0]);
    EXPECT_EQ(testing_support::readAll(path + ".unreadable-2"), damaged[1]);
    EXPECT_EQ(testing_support::readAll(path + ".unreadable-3"), damaged[2]);
    // The last round stored its index, 2, in a file that is readable again.
    EXPECT_EQ(KeyValueStore(path).longLongForKey("sort"), 2);
}
