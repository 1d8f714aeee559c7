#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "foundation/FileManager.h"
#include "foundation/Path.h"
#include "support/TempDir.h"

namespace fm = fnd::FileManager;
using testing_support::TempDir;
using testing_support::readAll;

namespace {

// A folder on another file system than `dir`, when the machine has one (/dev/shm is tmpfs on most).
std::string otherFileSystemThan(std::string const& dir)
{
    struct stat a, b;
    if (::stat(dir.c_str(), &a) != 0)
        return {};
    for (char const* candidate : { "/dev/shm", "/run", "/var/tmp" }) {
        if (::stat(candidate, &b) == 0 && a.st_dev != b.st_dev && ::access(candidate, W_OK) == 0)
            return candidate;
    }
    return {};
}

}

TEST(FileManager, MoveNeverReplacesAnExistingDestination)
{
    TempDir dir;
    auto from = dir.write("a.mp3", "new");
    auto to = dir.write("b.mp3", "old");
    auto s = fm::move(from, to, fnd::Replace::No);
    EXPECT_FALSE(s);
    EXPECT_EQ(s.code, EEXIST);
    EXPECT_EQ(readAll(to), "old");
    EXPECT_EQ(readAll(from), "new");

    EXPECT_TRUE(fm::move(from, dir.file("c.mp3")));
    EXPECT_FALSE(fm::exists(from));
    EXPECT_EQ(readAll(dir.file("c.mp3")), "new");

    EXPECT_TRUE(fm::move(dir.file("c.mp3"), to, fnd::Replace::Yes));
    EXPECT_EQ(readAll(to), "new");

    auto c = fm::copy(to, dir.write("d.mp3", "keep"));
    EXPECT_EQ(c.code, EEXIST);
    EXPECT_EQ(readAll(dir.file("d.mp3")), "keep");
}

TEST(FileManager, MoveAcrossFileSystems)
{
    TempDir dir;
    auto other = otherFileSystemThan(dir.path());
    if (other.empty())
        GTEST_SKIP() << "no second file system here";
    TempDir* unused = nullptr;
    (void)unused;
    std::string remote = other + "/murmurcase-fm-" + std::to_string(::getpid());
    ASSERT_TRUE(fm::createDirectory(remote + "/tree/sub"));
    std::string big(3 << 20, 'x');
    for (std::size_t i = 0; i < big.size(); i += 4096)
        big[i] = char('a' + i / 4096 % 26);
    testing_support::TempDir scratch;
    {
        std::FILE* f = std::fopen((remote + "/tree/sub/rec.wav").c_str(), "wb");
        std::fwrite(big.data(), 1, big.size(), f);
        std::fclose(f);
    }
    dir.write("taken/x", "keep");

    auto clash = fm::move(remote + "/tree", dir.file("taken"));
    EXPECT_EQ(clash.code, EEXIST);
    EXPECT_TRUE(fm::exists(remote + "/tree/sub/rec.wav"));
    EXPECT_EQ(readAll(dir.file("taken/x")), "keep");

    ASSERT_TRUE(fm::move(remote + "/tree", dir.file("tree")));
    EXPECT_EQ(readAll(dir.file("tree/sub/rec.wav")), big);
    EXPECT_FALSE(fm::exists(remote + "/tree"));
    auto names = fm::contentsOfDirectory(dir.path());
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string> { "taken", "tree" }));   // no temporaries left behind
    fm::remove(remote);
}

TEST(FileManager, FailedAtomicWriteLeavesTheOldFile)
{
    TempDir dir;
    auto p = dir.write("settings.json", "{\"old\":1}");
    // A file-size limit makes the write fail part way, as a full disk would.
    struct rlimit old;
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto s = fm::writeAtomically(p, std::string(1000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(s);
    EXPECT_EQ(readAll(p), "{\"old\":1}");
    EXPECT_EQ(*fm::contentsOfDirectory(dir.path()), std::vector<std::string> { "settings.json" });
    EXPECT_TRUE(fm::writeAtomically(p, "{\"new\":2}"));
    EXPECT_EQ(readAll(p), "{\"new\":2}");
}

TEST(FileManager, EnumerateSkipsDescendantsAndAttributesAreRead)
{
    TempDir dir;
    dir.write("a.mp3", "123");
    dir.write("Bookmarks/a.mp3.bm", "x");
    dir.write("Bookmarks/Data/a.txt", "x");
    dir.write("Deleted/All/b.wav", "x");
    std::vector<std::string> seen;
    fm::enumerate(dir.path(), [&](std::string const& rel, fnd::FileAttributes const& a) {
        seen.push_back(rel + (a.isDirectory ? "/" : ""));
        return rel == "Bookmarks" ? fnd::Enumerate::SkipDescendants : fnd::Enumerate::Continue;
    });
    EXPECT_EQ(seen, (std::vector<std::string> { "Bookmarks/", "Deleted/", "Deleted/All/", "Deleted/All/b.wav", "a.mp3" }));

    auto attrs = fm::attributes(dir.file("a.mp3"));
    ASSERT_TRUE(attrs);
    EXPECT_EQ(attrs->size, 3u);
    EXPECT_LE(attrs->creationDate, attrs->modificationDate.adding(1));
    ASSERT_TRUE(fm::setModificationDate(dir.file("a.mp3"), fnd::Date { 500000000 }));
    EXPECT_NEAR(fm::attributes(dir.file("a.mp3"))->modificationDate.seconds, 500000000, 1e-3);
    EXPECT_FALSE(fm::attributes(dir.file("none")));
    EXPECT_FALSE(fm::remove(dir.file("none")));
}

TEST(SafeName, RejectsPathTricks)
{
    struct Case { std::string name; bool ok; };
    for (auto const& [name, ok] : std::vector<Case> {
             { "Lecture 3", true }, { "a/b", false }, { "..", false }, { ".", false }, { "", false },
             { "...", true }, { ".hidden", true }, { std::string("a\0b", 3), false } }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fnd::isSafeFileName(name), ok);
    }
}

TEST(Path, ComponentsAndExtensions)
{
    using namespace fnd::path;
    EXPECT_EQ(lastPathComponent("/a/b/rec.mp3"), "rec.mp3");
    EXPECT_EQ(lastPathComponent("/a/b/"), "b");
    EXPECT_EQ(pathExtension("rec.MP3"), "MP3");
    EXPECT_EQ(pathExtension("/a.b/rec"), "");
    EXPECT_EQ(pathExtension(".hidden"), "");
    EXPECT_EQ(deletingPathExtension("/a/rec.final.wav"), "/a/rec.final");
    EXPECT_EQ(deletingLastPathComponent("/a/rec.wav"), "/a");
    EXPECT_EQ(deletingLastPathComponent("/rec.wav"), "/");
    EXPECT_EQ(appendingPathComponent("/a/", "b.bm"), "/a/b.bm");
    EXPECT_EQ(appendingPathExtension("/a/rec.mp3", "bm"), "/a/rec.mp3.bm");
}
