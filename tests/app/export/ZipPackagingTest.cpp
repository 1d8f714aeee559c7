/*
 * Checks the zip archives made for outgoing records by reading them back with minizip and with the
 * unzip command. Most tests call writeArchive directly: archivePathFor names the target,
 * zipMembers picks the files, and the outcome reports success or a reason. CountingSource takes
 * the place of a real file where a test needs exact read sizes or a failing read. The last test
 * hands several jobs to a ZipWriter and checks the order and the queue of its answers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unzip.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "VORNMurmurcase/export/ZipPackaging.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Locations.h"
#include "support/TempDir.h"

namespace {

using testing_support::TempDir;

// What the tests compare for one archive member. bytes stays empty for members of 1,000,000 bytes
// or more, which are judged by size alone.
struct Entry {
    std::string name;
    unsigned long flag = 0;
    unsigned long method = 0;
    std::uint64_t size = 0;
    std::string bytes;
};

// The archive read back through minizip's unzip.
std::vector<Entry> readArchive(std::string const& path)
{
    // An archive that can't be opened gives an empty list, so callers check the size, or use at(),
    // before they rely on an element.
    std::vector<Entry> entries;
    unzFile uf = unzOpen64(path.c_str());
    if (!uf)
        return entries;
    for (int rc = unzGoToFirstFile(uf); rc == UNZ_OK; rc = unzGoToNextFile(uf)) {
        unz_file_info64 info{};
        std::array<char, 512> name{};
        unzGetCurrentFileInfo64(uf, &info, name.data(), name.size(), nullptr, 0, nullptr, 0);
        Entry e{name.data(), info.flag, info.compression_method, info.uncompressed_size, {}};
        if (info.uncompressed_size < 1'000'000 && unzOpenCurrentFile(uf) == UNZ_OK) {
            std::vector<char> buf(1 << 16);
            for (int n; (n = unzReadCurrentFile(uf, buf.data(), buf.size())) > 0;)
                e.bytes.append(buf.data(), static_cast<std::size_t>(n));
            // minizip reports a CRC mismatch on closing, and only if the member was read to its
            // end, as the loop above does.
            EXPECT_EQ(unzCloseCurrentFile(uf), UNZ_OK) << "CRC of " << e.name;
        }
        entries.push_back(e);
    }
    unzClose(uf);
    return entries;
}

// Returns what the command writes to standard output. The exit status is dropped, so callers
// search the text instead; pclose runs when p goes out of scope.
std::string run(std::string const& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
    std::array<char, 4096> buf{};
    for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), p.get())) > 0;)
        out.append(buf.data(), n);
    return out;
}

// The .bm file is left out, while notes and photos follow the record in the order of linked.
// Members are stored under their bare file names, so Bookmarks/Data/1.txt becomes 1.txt.
TEST(ZipPackaging, ArchiveHoldsRecordThenBookmarkDataInOrderAtLevelOneWithUtf8Names)
{
    TempDir dir;
    // At 300,003 bytes the record takes five reads of 65,536 in readArchive, and the closing word
    // would reveal a lost tail.
    std::string record = dir.write("Über Talk 3.wav", std::string(300'000, 'a') + "end");
    std::vector<std::string> linked{dir.write("Bookmarks/Über Talk 3.wav.bm", "<bm/>"),
                                    dir.write("Bookmarks/Data/1.txt", "first note"),
                                    dir.write("Bookmarks/Data/1_1.png", "PNG one"),
                                    dir.write("Bookmarks/Data/2.txt", "second note")};
    std::string archive = outgoing::archivePathFor(dir.path(), record);
    EXPECT_EQ(archive, dir.file("Über Talk 3.wav.zip"));

    auto outcome = outgoing::writeArchive(archive, outgoing::zipMembers(record, linked));
    ASSERT_TRUE(outcome.ok) << outcome.reason;

    auto entries = readArchive(archive);
    std::vector<std::string> names;
    for (auto const& e : entries) {
        names.push_back(e.name);
        EXPECT_EQ(e.method, 8u) << e.name;             // deflate
        EXPECT_EQ(e.flag & 6u, 6u) << e.name;          // level 1 ("super fast")
        EXPECT_EQ(e.flag & 0x800u, 0x800u) << e.name;  // UTF-8 name
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Über Talk 3.wav", "1.txt", "1_1.png", "2.txt"}));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].bytes, std::string(300'000, 'a') + "end");
    EXPECT_EQ(entries[3].bytes, "second note");

    std::string listing = run("unzip -l '" + archive + "'");
    auto at = [&](char const* n) { return listing.find(n); };
    EXPECT_NE(at("Über Talk 3.wav"), std::string::npos) << listing;
    EXPECT_LT(at("Über Talk 3.wav"), at("1.txt"));
    EXPECT_LT(at("1.txt"), at("1_1.png"));
    EXPECT_LT(at("1_1.png"), at("2.txt"));
    EXPECT_EQ(listing.find(".bm"), std::string::npos) << listing;
    EXPECT_NE(run("unzip -t '" + archive + "'").find("No errors detected"), std::string::npos);
    // No data may remain under the .writing name beside the finished archive.
    EXPECT_FALSE(testing_support::readAll(archive + ".writing").size());
}

// A record without linked files (nullopt) and one with nothing but a .bm file both give a member
// list of the record alone.
TEST(ZipPackaging, MembersOfRecordsWithoutBookmarkData)
{
    for (auto const& linked : {std::optional<std::vector<std::string>>{},
                               std::optional<std::vector<std::string>>{std::vector<std::string>{"/b/x.bm"}}})
        EXPECT_EQ(outgoing::zipMembers("/r/x.wav", linked), std::vector<std::string>{"/r/x.wav"});
}

// The first archive has two members and the second has one, so a single entry proves that the old
// archive was replaced and not extended.
TEST(ZipPackaging, SecondRunReplacesTheFirstArchive)
{
    TempDir dir;
    std::string record = dir.write("Talk.mp3", "mp3 bytes");
    std::string note = dir.write("1.txt", "note");
    std::string archive = outgoing::archivePathFor(dir.path(), record);
    ASSERT_TRUE(outgoing::writeArchive(archive, {record, note}).ok);
    dir.write("Talk.mp3", "new bytes");
    ASSERT_TRUE(outgoing::writeArchive(archive, {record}).ok);
    auto entries = readArchive(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].bytes, "new bytes");
}

// Serves `total` bytes and records what each read answered.
class CountingSource final : public outgoing::ChunkSource {
public:
    // reads is kept by reference and must outlive the source, which the opener gives away; the
    // test looks at the vector afterwards.
    CountingSource(std::uint64_t total, std::vector<std::size_t>& reads, std::uint64_t failAfter)
        : m_left(total), m_reads(reads), m_failAfter(failAfter) {}
    std::optional<std::size_t> read(char* buffer, std::size_t capacity) override
    {
        // The limit is checked between reads, not within one. With total 100 and failAfter 50, a
        // large buffer gets all 100 bytes in the first read, and the second read fails. nullopt
        // means failure, while 0 means the end of the data.
        if (m_served >= m_failAfter)
            return std::nullopt;
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, m_left));
        std::fill(buffer, buffer + n, 'x');
        m_left -= n;
        m_served += n;
        m_reads.push_back(n);
        return n;
    }

private:
    std::uint64_t m_left;
    std::uint64_t m_served = 0;
    std::vector<std::size_t>& m_reads;
    std::uint64_t m_failAfter;
};

// 25,000,001 bytes make two full chunks of 10,000,000 and one of 5,000,001. The short chunk
// doesn't end the copy; only the fourth read, which answers 0, does.
TEST(ZipPackaging, MembersAreCopiedInTenMillionByteChunks)
{
    TempDir dir;
    std::vector<std::size_t> reads;
    auto opener = [&](std::string const&) {
        return std::make_unique<CountingSource>(25'000'001, reads, UINT64_MAX);
    };
    std::string archive = dir.file("big.wav.zip");
    // big.wav is never created, because the opener ignores the path it is given.
    ASSERT_TRUE(outgoing::writeArchive(archive, {dir.file("big.wav")}, opener).ok);
    EXPECT_EQ(reads, (std::vector<std::size_t>{10'000'000, 10'000'000, 5'000'001, 0}));
    auto entries = readArchive(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].size, 25'000'001u);
}

// Each failure must name its cause, using the full path when the archive can't be opened and the
// bare file name when a member can't be read. Neither the archive nor its .writing file may exist
// afterwards.
TEST(ZipPackaging, FailuresRemoveTheArchiveAndNameTheCause)
{
    TempDir dir;
    std::string record = dir.write("Talk.wav", "wav bytes");
    std::string archive = outgoing::archivePathFor(dir.path(), record);
    std::vector<std::size_t> reads;
    auto failingPartWay = [&](std::string const&) { return std::make_unique<CountingSource>(100, reads, 50); };
    // A plain file in the place of a folder makes opening fail whatever rights the test runs with.
    dir.write("notafolder", "");
    std::string lockedArchive = dir.file("notafolder/Talk.wav.zip");

    struct Case {
        char const* what;
        std::string archive;
        std::vector<std::string> members;
        outgoing::ChunkOpener opener;
        std::string reason;
    } cases[] = {
        {"unwritable folder", lockedArchive, {record}, outgoing::openFileChunks, "Can't open '" + lockedArchive + "'"},
        {"record missing", archive, {dir.file("gone.wav")}, outgoing::openFileChunks,
         "Error writing 'gone.wav' in the zipfile"},
        {"record read fails part-way", archive, {record}, failingPartWay, "Error writing 'Talk.wav' in the zipfile"},
    };
    for (auto const& c : cases) {
        // For the two cases that write to this path, an earlier archive is already there. A failed
        // run has to remove it too, or an outdated file would pass for the new one.
        dir.write("Talk.wav.zip", "earlier archive");
        auto outcome = outgoing::writeArchive(c.archive, c.members, c.opener);
        EXPECT_FALSE(outcome.ok) << c.what;
        EXPECT_EQ(outcome.title, "Error") << c.what;
        EXPECT_EQ(outcome.reason, c.reason) << c.what;
        struct stat st{};
        EXPECT_NE(::stat(c.archive.c_str(), &st), 0) << c.what << ": archive left behind";
        EXPECT_NE(::stat((c.archive + ".writing").c_str(), &st), 0) << c.what;
    }
}

// Only the record is essential: if it is missing the whole archive fails, as the failure test
// shows, while a missing later member is skipped and the ones after it are still added.
TEST(ZipPackaging, UnreadableNoteOrPhotoIsLeftOut)
{
    TempDir dir;
    std::string record = dir.write("Talk.wav", "wav bytes");
    std::string photo = dir.write("1_1.png", "photo");
    std::string archive = outgoing::archivePathFor(dir.path(), record);
    auto outcome = outgoing::writeArchive(archive, {record, dir.file("missing.txt"), photo});
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    auto entries = readArchive(archive);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "1_1.png");
}

// A.wav is 2,000,000 bytes and B.wav a single one, so writing them side by side could let B answer
// first. The answers must come in the order of the calls, and the failing third job gets its
// answer like the others.
TEST(ZipPackaging, WriterWritesOneArchiveAtATimeAndAnswersOnTheMainQueue)
{
    TempDir dir;
    // Has to come before mailWorkFolder(), so that the work folder is made below the test's own
    // directory.
    fnd::Locations::setSandboxForTesting(dir.path());
    std::string folder = outgoing::mailWorkFolder();
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask strips the file type bits from st_mode and leaves the permissions: owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string a = dir.write("A.wav", std::string(2'000'000, 'a'));
    std::string b = dir.write("B.wav", "b");

    outgoing::ZipWriter writer;
    std::vector<std::string> answered;
    for (auto const& rec : {a, b, dir.file("C.wav")}) {
        std::string archive = outgoing::archivePathFor(folder, rec);
        // archive is captured by value because it ends with each pass of the loop, before the
        // answer may come. answered is shared by reference without a lock, which works because the
        // answers run on the main queue.
        writer.compress(archive, {rec}, [&answered, archive](outgoing::ZipOutcome const& o) {
            EXPECT_TRUE(fnd::DispatchQueue::main().isCurrent());
            answered.push_back(archive.substr(archive.rfind('/') + 1) + (o.ok ? " ok" : " " + o.reason));
        });
    }
    // The answers have to be in before answered is compared, and before it goes out of scope while
    // callbacks still refer to it.
    fnd::waitUntilIdle();
    EXPECT_EQ(answered, (std::vector<std::string>{"A.wav.zip ok", "B.wav.zip ok",
                                                  "C.wav.zip Error writing 'C.wav' in the zipfile"}));
    EXPECT_EQ(readArchive(folder + "/A.wav.zip").at(0).size, 2'000'000u);
    fnd::Locations::setSandboxForTesting("");
}

}
