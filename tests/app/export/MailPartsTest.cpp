/*
 * Checks how records are prepared for mailing: the part size behind each split setting, the mail
 * type and subject taken from a file name, and the cutting of a file into numbered parts. The
 * cutting tests write real files in a temporary folder, then compare the returned count or error
 * value with the list of parts and with what is left on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "VORNMurmurcase/export/MailParts.h"
#include "support/TempDir.h"

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

TEST(MailParts, PartSizeOfEachSplitSetting)
{
    // With -1 the previous size stays (15'000'000 in, 15'000'000 out), while an absent setting
    // ignores it and gives 10'000'000, the same as setting 2.
    struct Case {
        std::optional<std::int64_t> splitNum;
        std::uint64_t previous, expected;
    } cases[] = {
        {0, 1, 1'000'000}, {1, 1, 5'000'000}, {2, 1, 10'000'000}, {3, 1, 15'000'000}, {4, 1, 25'000'000},
        {5, 1, outgoing::kNoSplitting}, {-1, 15'000'000, 15'000'000}, {-1, 5'000'000, 5'000'000},
        {std::nullopt, 1, 10'000'000},
    };
    for (auto const& c : cases)
        EXPECT_EQ(outgoing::chunkSizeForSplitNum(c.splitNum, c.previous), c.expected) << c.splitNum.value_or(99);
}

TEST(MailParts, AttachmentTypeReadsTheFileNameOnly)
{
    // Folder names do not count, wave.mp3 is audio/x-wav although it ends in mp3, and a name with
    // both mp3 and zip is compressed.
    struct Case {
        char const* path;
        char const* type;
    } cases[] = {
        {"/t/Talk 3.mp3.002", "audio/x-mp3"},
        {"/t/Talk 3.mp3.zip.002", "application/x-compressed"},
        {"/t/wave.mp3", "audio/x-wav"},
        {"/t/LOUD.WAV", "audio/x-wav"},
        {"/zip/wav/Talk.mp3", "audio/x-mp3"},
        {"/t/notes.txt", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(outgoing::mailMimeType(c.path), c.type) << c.path;
    EXPECT_EQ(outgoing::partSubject("/t/Talk 3.mp3.002", 2, 3), "Talk 3.mp3.002 2/3");
}

std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    // The i / 7 term stretches the repeat from 256 bytes to 1792. A part of 10'000'000 bytes is no
    // multiple of that, so swapped or repeated parts would change the joined bytes.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char(i * 131 + i / 7);
    return bytes;
}

TEST(MailParts, FileLargerThanAPartIsCutIntoNumberedPartsInTheGivenFolder)
{
    TempDir dir;
    std::string bytes = pattern(25'000'001);
    std::string record = dir.write("Talk 3.wav", bytes);
    fs::create_directory(dir.file("out"));
    // A 15-byte leftover under the name of the second part must be replaced, or the size check
    // below fails.
    dir.write("out/Talk 3.wav.002", "an earlier part");
    // New parts are added behind entries already in the list, so the loop below starts at 1.
    std::vector<std::string> parts{"kept"};
    ASSERT_EQ(outgoing::splitFile(record, 10'000'000, dir.file("out"), parts), 3u);
    EXPECT_EQ(parts, (std::vector<std::string>{"kept", dir.file("out/Talk 3.wav.001"), dir.file("out/Talk 3.wav.002"),
                                               dir.file("out/Talk 3.wav.003")}));
    std::string joined;
    std::vector<std::uintmax_t> sizes;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        sizes.push_back(fs::file_size(parts[i]));
        joined += testing_support::readAll(parts[i]);
    }
    EXPECT_EQ(sizes, (std::vector<std::uintmax_t>{10'000'000, 10'000'000, 5'000'001}));
    // EXPECT_TRUE keeps a mismatch from printing 25 MB of bytes.
    EXPECT_TRUE(joined == bytes);
    EXPECT_FALSE(fs::exists(dir.file("Talk 3.wav.001"))) << "nothing beside the record";
}

TEST(MailParts, FilesThatAreNotCut)
{
    TempDir dir;
    std::string folder = dir.path();
    // Zero means the file needs no cutting, also at exactly one part of 10 bytes; a missing file
    // gives its own value instead.
    struct Case {
        char const* what;
        std::string path;
        std::uint64_t chunk, expected;
    } cases[] = {
        {"empty", dir.write("empty.wav", ""), 10, 0},
        {"exactly a part", dir.write("ten.wav", "0123456789"), 10, 0},
        {"no splitting", dir.write("big.wav", pattern(1000)), outgoing::kNoSplitting, 0},
        {"missing", dir.file("gone.wav"), 10, outgoing::kSplitUnreadable},
    };
    for (auto const& c : cases) {
        std::vector<std::string> parts;
        EXPECT_EQ(outgoing::splitFile(c.path, c.chunk, folder, parts), c.expected) << c.what;
        EXPECT_TRUE(parts.empty()) << c.what;
    }
    EXPECT_FALSE(fs::exists(dir.file("big.wav.001")));
}

// Serves `failAfter` bytes, then fails.
class Failing final : public outgoing::ChunkSource {
public:
    explicit Failing(std::size_t failAfter) : m_left(failAfter) {}
    std::optional<std::size_t> read(char* buffer, std::size_t capacity) override
    {
        if (m_left == 0)
            return std::nullopt;
        // A request for 10 bytes with 15 left gets 10, the next one 5, and the one after that
        // nullopt.
        std::size_t n = std::min(capacity, m_left);
        std::fill(buffer, buffer + n, 'x');
        m_left -= n;
        return n;
    }

private:
    std::size_t m_left;
};

TEST(MailParts, AFailedCutLeavesNoParts)
{
    TempDir dir;
    std::string record = dir.write("Talk.wav", pattern(30));
    std::vector<std::string> parts;
    dir.write("notafolder", "");
    // A plain file stands where the folder should be, so no part can be created.
    EXPECT_EQ(outgoing::splitFile(record, 10, dir.file("notafolder"), parts), outgoing::kSplitNotWritten);
    // Reading stops in the second part: the first one goes too.
    auto failing = [](std::string const&) { return std::make_unique<Failing>(15); };
    EXPECT_EQ(outgoing::splitFile(record, 10, dir.path(), parts, failing), outgoing::kSplitUnreadable);
    EXPECT_TRUE(parts.empty());
    EXPECT_FALSE(fs::exists(dir.file("Talk.wav.001")));
    EXPECT_FALSE(fs::exists(dir.file("Talk.wav.002")));
}

}
