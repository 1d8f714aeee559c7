/*
 * Exercises the map that files each record name under at most one category through its public
 * operations. Most tests build a map in memory, change it and then look from both sides: by
 * category through the parallel key and value arrays, and by record through the reverse lookup.
 * The two views must agree after each change, including renames and removals. The archive tests
 * feed encoded bytes back through decoding, which either rejects the input or returns a map that
 * obeys the same rules.
 */
#include <gtest/gtest.h>

#include "LibraryFixture.h"
#include "VORNMurmurcase/library/iPublicUtility/MyMap.h"

using testing_support::LibraryFixture;

namespace {

fnd::Data bytes(std::string const& s)
{
    return fnd::Data(s.begin(), s.end());
}

}

TEST(CategoryMap, OneCategoryPerRecordAndNoReservedNames)
{
    LibraryFixture f;
    MyMap map;
    EXPECT_TRUE(map.addObject("x.mp3", "Work"));
    EXPECT_FALSE(map.addObject("x.mp3", "Work"));     // already filed, also in the same category
    EXPECT_FALSE(map.addObject("x.mp3", "Home"));
    EXPECT_FALSE(map.addObject("y.mp3", "All"));
    EXPECT_FALSE(map.addObject("y.mp3", "Uncategorized"));
    map.addKey("All");
    map.addKey("Work");
    map.addKey("Home");
    // The reserved "All" was dropped and "Work", which addObject had already created, was not
    // added twice.
    EXPECT_EQ(map.keyArr(), (std::vector<std::string> { "Work", "Home" }));
    // Row i of the values belongs to key i, so a category without records still needs its empty
    // row.
    EXPECT_EQ(map.valueArr(), (std::vector<std::vector<std::string>> { { "x.mp3" }, {} }));
    EXPECT_EQ(map.findKeyByValue("x.mp3"), "Work");
    EXPECT_EQ(map.findKeyByValue("X.mp3"), "");   // letter case matters
    EXPECT_TRUE(map.belongsTheValue("y.mp3", "Uncategorized"));
    EXPECT_FALSE(map.belongsTheValue("x.mp3", "Uncategorized"));
    EXPECT_TRUE(map.belongsTheValue("x.mp3", "Work"));
    // An index equal to the size is one past the end and gives an empty name instead of failing.
    EXPECT_EQ(map.keyByIndex(map.size()), "");
    EXPECT_EQ(map.keyByIndex(1), "Home");
    EXPECT_TRUE(MyMap().belongsTheValue("z.mp3", "Uncategorized"));
}

TEST(CategoryMap, NamesThatCannotBePathComponentsAreRefused)
{
    LibraryFixture f;
    MyMap map;
    // The explicit length 3 keeps the embedded zero byte; built from the literal alone, the string
    // would end after "a".
    for (std::string bad : std::vector<std::string> { "a/b", "..", ".", "", std::string("a\0b", 3) }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(map.addObject("x.mp3", bad));
        EXPECT_FALSE(map.addObject(bad, "Work"));
        map.addKey(bad);
    }
    map.addKey("Work");
    EXPECT_FALSE(map.renameKey("Work", "../Work"));
    EXPECT_EQ(map.keyArr(), std::vector<std::string> { "Work" });
}

TEST(CategoryMap, CanonicallyEquivalentNamesAreOneName)
{
    LibraryFixture f;
    MyMap map;
    EXPECT_TRUE(map.addObject("caf\xC3\xA9.mp3", "Caf\xC3\xA9"));
    EXPECT_FALSE(map.addObject("cafe\xCC\x81.mp3", "Other"));   // decomposed spelling of the same file
    map.addKey("Cafe\xCC\x81");
    EXPECT_EQ(map.size(), 1);
    // The lookup accepts the decomposed spelling but returns the category as it was first stored.
    EXPECT_EQ(map.findKeyByValue("cafe\xCC\x81.mp3"), "Caf\xC3\xA9");
}

TEST(CategoryMap, RemoveChangeRenameDeleteAndCount)
{
    LibraryFixture f;
    MyMap map;
    map.addObject("a.mp3", "Work");
    map.addObject("b.mp3", "Work");
    map.addObject("c.mp3", "home");
    map.setCountAllTracks(5);
    // Five tracks in total minus the three filed ones leaves 2.
    EXPECT_EQ(map.untitledTracks(), 2);
    map.removeValue("a.mp3");
    map.removeValue("missing.mp3");
    EXPECT_EQ(map.quantityByKey("Work"), 1);
    EXPECT_TRUE(map.addObject("a.mp3", "home"));   // free again
    map.changeValue("b.mp3", "b2.mp3");
    EXPECT_EQ(map.findKeyByValue("b2.mp3"), "Work");
    EXPECT_EQ(map.findKeyByValue("b.mp3"), "");
    // Merging two categories by renaming is refused, so "Work" keeps its records for the checks
    // below.
    EXPECT_FALSE(map.renameKey("Work", "home"));        // onto another category
    EXPECT_FALSE(map.renameKey("Work", "Uncategorized"));
    EXPECT_FALSE(map.renameKey("Nope", "Other"));
    EXPECT_TRUE(map.renameKey("Work", "Job"));
    EXPECT_EQ(map.findKeyByValue("b2.mp3"), "Job");
    map.sort();
    // The order ignores letter case: by bytes, "Job" would come before "home".
    EXPECT_EQ(map.keyArr(), (std::vector<std::string> { "home", "Job" }));
    EXPECT_EQ(map.quantityByKey("home"), 2);
    map.deleteValueByKey("home");
    EXPECT_EQ(map.keyArr(), std::vector<std::string> { "Job" });
    // Deleting a category must also release its records in the reverse lookup, or c.mp3 could not
    // be filed again.
    EXPECT_EQ(map.findKeyByValue("c.mp3"), "");
}

TEST(CategoryMap, ArchiveRoundTrip)
{
    LibraryFixture f;
    MyMap map;
    map.addObject("a.mp3", "Work");
    map.addObject("b.wav", "Work");
    map.addKey("Empty");
    map.setCountAllTracks(7);
    map.setNeedDelete(true);
    auto back = MyMap::decode(map.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->keyArr(), map.keyArr());
    EXPECT_EQ(back->valueArr(), map.valueArr());
    // The track count and the delete flag are not part of the archive, so they come back as 0 and
    // false despite the 7 and true set above.
    EXPECT_EQ(back->countAllTracks(), 0);
    EXPECT_FALSE(back->needDelete());
    EXPECT_EQ(back->findKeyByValue("b.wav"), "Work");
}

TEST(CategoryMap, ArchivesFromOtherDevicesAreCheckedWhole)
{
    LibraryFixture f;
    // One wrong part rejects the whole archive: unequal array lengths, a row that is no array, a
    // key or record that is no string, a wrong or absent class, or text that does not parse.
    for (std::string bad : {
             R"({"$class":"MyMap","keyArr":["A","B"],"valueArr":[["x.mp3"]]})",
             R"({"$class":"MyMap","keyArr":["A"],"valueArr":["x.mp3"]})",
             R"({"$class":"MyMap","keyArr":[1],"valueArr":[[]]})",
             R"({"$class":"MyMap","keyArr":["A"],"valueArr":[[2]]})",
             R"({"$class":"Other","keyArr":[],"valueArr":[]})",
             R"({"keyArr":[],"valueArr":[]})", "garbage", "" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(MyMap::decode(bytes(bad)));
    }
    auto map = MyMap::decode(bytes(
        R"({"$class":"MyMap","keyArr":["A","All","../x","A","B"],)"
        R"("valueArr":[["x.mp3","x.mp3","a/b.mp3"],["y.mp3"],["z.mp3"],["w.mp3"],["x.mp3","v.mp3"]]})"));
    ASSERT_TRUE(map);
    // A well-formed archive is filtered instead: "All" is reserved, "../x" is no path component,
    // and the second "A" is dropped together with its w.mp3.
    EXPECT_EQ(map->keyArr(), (std::vector<std::string> { "A", "B" }));
    // Under "A" the repeated x.mp3 and the unsafe a/b.mp3 go. Under "B" x.mp3 goes as well,
    // because "A" already holds it.
    EXPECT_EQ(map->valueArr(), (std::vector<std::vector<std::string>> { { "x.mp3" }, { "v.mp3" } }));
}

TEST(CategoryMap, AssigningManyRecordsStaysConsistent)
{
    LibraryFixture f;
    MyMap map;
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(map.addObject("r" + std::to_string(i) + ".mp3", "C" + std::to_string(i % 7)));
    EXPECT_EQ(map.size(), 7);
    // 2999 = 7 * 428 + 3, hence "C3".
    EXPECT_EQ(map.findKeyByValue("r2999.mp3"), "C3");
    // The multiples of 7 from 0 to 2996 number 428 + 1 = 429.
    EXPECT_EQ(map.quantityByKey("C0"), 429);
    EXPECT_FALSE(map.addObject("r10.mp3", "C0"));
}

TEST(CategoryMap, RenamedFileOntoAFiledNameStaysFoundInMapOrder)
{
    LibraryFixture f;
    MyMap map;
    map.addObject("a.mp3", "First");
    map.addObject("b.mp3", "Second");
    // Unlike addObject, changeValue accepts a name that is already filed, so a.mp3 now stands in
    // both categories.
    map.changeValue("b.mp3", "a.mp3");
    EXPECT_EQ(map.findKeyByValue("a.mp3"), "First");
    // Each removal takes one occurrence, the first in map order, and the lookup must then move on
    // to the one in "Second".
    map.removeValue("a.mp3");
    EXPECT_EQ(map.findKeyByValue("a.mp3"), "Second");
    map.removeValue("a.mp3");
    EXPECT_EQ(map.findKeyByValue("a.mp3"), "");
    EXPECT_EQ(map.quantityByKey("First") + map.quantityByKey("Second"), 0);
}
