/*
 * Checks the rules around a send with plain function calls, without a server or a run loop. They
 * cover which method a stored number stands for, which rows the chooser offers, and which event
 * and counter go with a choice. Further tests cover the step from checked rows to indexes, the
 * progress titles, and the queue, which is extended in place with bookmark files and their data.
 */
#include <gtest/gtest.h>

#include <map>

#include "VORNMurmurcase/export/SendQueue.h"

using sendq::Entry;
using sendq::SendChoice;

namespace {

// Reduces the rows to their titles, so one comparison covers both content and order.
std::vector<std::string> titles(std::vector<sendq::ChooserRow> const& rows)
{
    std::vector<std::string> out;
    for (auto const& r : rows)
        out.push_back(r.title);
    return out;
}

}

// Zero means that the user is asked. The value 1LL << 32 | 2 has 2 in its low 32 bits, so
// narrowing it to int before the range check would wrongly pick method 2.
TEST(SendQueue, StoredMethodsOutsideOneToNineAsk)
{
    std::map<std::int64_t, int> const want { { -1, 0 }, { 0, 0 }, { 1, 1 }, { 6, 6 }, { 9, 9 }, { 10, 0 },
                                             { 1LL << 32 | 2, 0 }, { INT64_MIN, 0 } };
    for (auto [stored, method] : want)
        EXPECT_EQ(sendq::preferredSendMethod(stored), method) << stored;
}

// The first flag removes DropBox and the second adds Open In. Of the 12 titles, (true, false)
// leaves 10 and (true, true) 11, and Cancel stays last.
TEST(SendQueue, ChooserRowsLeaveOutDropboxAndOpenIn)
{
    std::vector<std::string> const all { "By E-mail",  "By FTP",    "By HTTP",        "By SoundCloud",
                                         "By Google Drive", "By DropBox", "By SkyDrive", "By Box",
                                         "By Evernote", "By Photo album", "Open In", "Cancel" };
    EXPECT_EQ(titles(sendq::chooserRows(false, true)), all);
    auto ten = all;
    std::erase(ten, "By DropBox");
    std::erase(ten, "Open In");
    EXPECT_EQ(titles(sendq::chooserRows(true, false)), ten);
    EXPECT_EQ(sendq::chooserRows(true, true).size(), 11u);
    EXPECT_EQ(sendq::chooserRows(false, false).back().choice, SendChoice::Cancel);
}

// Two choices depend on where they were made: Mail counts from the toolbar but not from the
// chooser, and Evernote has a differently spelled event when it comes from a record. The strings
// are compared exactly, so both spellings are fixed here.
TEST(SendQueue, EventsAndCountersByChoiceAndEntry)
{
    struct Case {
        SendChoice choice;
        Entry from;
        // An absent event is turned into "" by value_or before the comparison.
        char const* event;   // "" none
        bool counts;
    };
    for (auto const& c : std::vector<Case> {
             { SendChoice::Mail, Entry::Toolbar, "Send mail", true },
             { SendChoice::Mail, Entry::Chooser, "Send mail", false },
             { SendChoice::Ftp, Entry::Record, "Send ftp", false },
             { SendChoice::Http, Entry::Toolbar, "Send http", false },
             { SendChoice::SoundCloud, Entry::Chooser, "Send SoundCloud", true },
             { SendChoice::GoogleDrive, Entry::Record, "Send GoogleDr", true },
             { SendChoice::Dropbox, Entry::Toolbar, "Send DrBox", true },
             { SendChoice::SkyDrive, Entry::Record, "Send SkyDr", true },
             { SendChoice::Box, Entry::Chooser, "Send Box", true },
             { SendChoice::Evernote, Entry::Record, "Send Erernote", true },
             { SendChoice::Evernote, Entry::Toolbar, "Send Evernote", true },
             { SendChoice::Evernote, Entry::Chooser, "Send Evernote", true },
             { SendChoice::PhotoAlbum, Entry::Chooser, "Add Photo album", true },
             { SendChoice::OpenIn, Entry::Chooser, "Open In", false },
             { SendChoice::Cancel, Entry::Chooser, "", false } }) {
        SCOPED_TRACE(std::string(c.event) + " from " + std::to_string(int(c.from)));
        EXPECT_EQ(sendq::sendEvent(c.choice, c.from).value_or(""), c.event);
        EXPECT_EQ(sendq::countsQueue(c.choice, c.from), c.counts);
    }
}

// Only the exact text "YES" counts as checked, and the results are zero-based. With three flags
// but a list of two rows, the third flag is dropped, so no index points past the end.
TEST(SendQueue, CheckedRowsAscendAndStayInsideTheList)
{
    EXPECT_EQ(sendq::checkedRows({ "NO", "YES", "NO", "NO", "YES" }, 5), (std::vector<std::size_t> { 1, 4 }));
    EXPECT_EQ(sendq::checkedRows({ "YES", "YES", "YES" }, 2), (std::vector<std::size_t> { 0, 1 }));
    EXPECT_TRUE(sendq::checkedRows({ "yes", "1", "" }, 3).empty());
}

// The file index counts from zero and is shown from one, so (1, 5, 42) gives "2/5-42%". With a
// total of 0 or 1 only the percentage is shown.
TEST(SendQueue, ProgressTitles)
{
    EXPECT_EQ(sendq::progressTitle(0, 1, 42), "42%");
    EXPECT_EQ(sendq::progressTitle(0, 0, 7), "7%");
    EXPECT_EQ(sendq::progressTitle(1, 5, 42), "2/5-42%");
    EXPECT_EQ(sendq::progressTitle(4, 5, 100), "5/5-100%");
    // Percentages are rounded down: 429 of 1000 is 42.9 and gives 42, and 999 of 1000 stays at 99.
    // A total of zero gives 0, and sending more than the total stops at 100.
    EXPECT_EQ(sendq::percentSent(429, 1000), 42);
    EXPECT_EQ(sendq::percentSent(999, 1000), 99);
    EXPECT_EQ(sendq::percentSent(0, 0), 0);
    EXPECT_EQ(sendq::percentSent(5, 3), 100);
    // Multiplying this count by 100 would overflow 64 bits. It is just under half of the total,
    // hence 49.
    EXPECT_EQ(sendq::percentSent(UINT64_MAX / 2, UINT64_MAX), 49);
}

// The records keep their places at the front, and the additions follow in record order. b.mp3 has
// no linked files and adds nothing, not even a bookmark path.
TEST(SendQueue, BookmarkFilesAndDataFollowTheRecordsInOrderAndOnlyFromTheBookmarksFolder)
{
    std::string const bm = "/lib/Bookmarks";
    auto bookmarkOf = [&](std::string const& name) { return bm + "/" + name + ".bm"; };
    std::map<std::string, std::vector<std::string>> const linked {
        { bm + "/a.mp3.bm", { bm + "/a.mp3.bm", bm + "/Data/n.txt", bm + "/Data/p.png" } },
        // A bookmark file naming files outside the data folder: those stay out.
        { bm + "/c.mp3.bm", { bm + "/c.mp3.bm", bm + "/Data/../../etc/passwd", "/elsewhere/x.png", bm + "/Data/q.png" } },
    };
    auto lookup = [&](std::string const& path) -> std::optional<std::vector<std::string>> {
        auto it = linked.find(path);
        return it == linked.end() ? std::nullopt : std::optional(it->second);
    };
    std::vector<std::string> queue { "/lib/a.mp3", "/lib/b.mp3", "/lib/c.mp3" };
    sendq::appendBookmarksAndData(queue, bm, true, bookmarkOf, lookup);
    EXPECT_EQ(queue, (std::vector<std::string> { "/lib/a.mp3", "/lib/b.mp3", "/lib/c.mp3", bm + "/a.mp3.bm",
                                                 bm + "/Data/n.txt", bm + "/Data/p.png", bm + "/c.mp3.bm",
                                                 bm + "/Data/q.png" }));

    std::vector<std::string> none { "/lib/a.mp3" };
    // With the flag off the queue stays as it was, although the lookup would find files for a.mp3.
    sendq::appendBookmarksAndData(none, bm, false, bookmarkOf, lookup);
    EXPECT_EQ(none, (std::vector<std::string> { "/lib/a.mp3" }));
}
