/*
 * Exercises file operations on real temporary folders, along with the path and file-name helpers
 * that work on text alone. Two helpers set up the hard cases: one finds a folder on another file
 * system, where a move cannot be a plain rename, and the other caps the file size so that a write
 * stops part way. After a forced failure the tests compare the old content and list the folder, so
 * lost data or a leftover temporary would show.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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
    // The first candidate that exists, has another device number and is writable wins. An empty
    // result means that none did, so callers must check it before they build a path from it.
    for (char const* candidate : { "/dev/shm", "/run", "/var/tmp" }) {
        if (::stat(candidate, &b) == 0 && a.st_dev != b.st_dev && ::access(candidate, W_OK) == 0)
            return candidate;
    }
    return {};
}

// Runs `work` with files limited to `bytes` (SIGXFSZ ignored, so a write past it fails as on a full disk).
template <typename Work>
auto withFileSizeLimit(rlim_t bytes, Work work)
{
    // The limit and the signal handling belong to the whole process, so both are put back before
    // the result is returned. `work` has to return a value, and its own checks are best made after
    // the limit is lifted.
    struct rlimit old;
    ::getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process; once it is ignored, the write returns an error that the
    // code under test can handle.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, which lets an ordinary
    // process raise the soft one again afterwards.
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto result = work();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    return result;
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
    // A refused move must leave both sides as they were, not only the destination.
    EXPECT_EQ(readAll(to), "old");
    EXPECT_EQ(readAll(from), "new");

    EXPECT_TRUE(fm::move(from, dir.file("c.mp3")));
    EXPECT_FALSE(fm::exists(from));
    EXPECT_EQ(readAll(dir.file("c.mp3")), "new");

    EXPECT_TRUE(fm::move(dir.file("c.mp3"), to, fnd::Replace::Yes));
    EXPECT_EQ(readAll(to), "new");

    // dir.write creates d.mp3 while naming it, so the copy meets an existing file and, without
    // being asked to replace it, must refuse.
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
    // The process id keeps test runs that go on at the same time out of each other's folder.
    std::string remote = other + "/murmurcase-fm-" + std::to_string(::getpid());
    ASSERT_TRUE(fm::createDirectory(remote + "/tree/sub"));
    // 3 MiB make 768 blocks of 4096 bytes. The first byte of each block is a letter that cycles
    // through a to z, so block 27 starts with 'b', and a block that is dropped or swapped with its
    // neighbour changes the comparison below.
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

    // The destination folder exists and is not empty, so the move must refuse and leave the source
    // tree complete.
    auto clash = fm::move(remote + "/tree", dir.file("taken"));
    EXPECT_EQ(clash.code, EEXIST);
    EXPECT_TRUE(fm::exists(remote + "/tree/sub/rec.wav"));
    EXPECT_EQ(readAll(dir.file("taken/x")), "keep");

    ASSERT_TRUE(fm::move(remote + "/tree", dir.file("tree")));
    // Between file systems the content has to be copied and the source deleted afterwards, so both
    // the bytes and the absence of the source are checked.
    EXPECT_EQ(readAll(dir.file("tree/sub/rec.wav")), big);
    EXPECT_FALSE(fm::exists(remote + "/tree"));
    auto names = fm::contentsOfDirectory(dir.path());
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string> { "taken", "tree" }));   // no temporaries left behind
    // TempDir cleans up only its own folder; the one on the other file system has to be removed by
    // hand.
    fm::remove(remote);
}

TEST(FileManager, FailedAtomicWriteLeavesTheOldFile)
{
    TempDir dir;
    auto p = dir.write("settings.json", "{\"old\":1}");
    // A file-size limit makes the write fail part way, as a full disk would.
    auto s = withFileSizeLimit(16, [&] { return fm::writeAtomically(p, std::string(1000, 'n')); });

    // 1000 bytes against a limit of 16 cannot be written. The old text survives only if the new
    // one goes to another file first, and the listing shows that this file was removed again.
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
    // The return value steers the walk: "Bookmarks" is itself reported, but nothing below it is.
    fm::enumerate(dir.path(), [&](std::string const& rel, fnd::FileAttributes const& a) {
        seen.push_back(rel + (a.isDirectory ? "/" : ""));
        return rel == "Bookmarks" ? fnd::Enumerate::SkipDescendants : fnd::Enumerate::Continue;
    });
    // A folder comes before its content, and names sort by byte value, so "Deleted" stands before
    // "a.mp3".
    EXPECT_EQ(seen, (std::vector<std::string> { "Bookmarks/", "Deleted/", "Deleted/All/", "Deleted/All/b.wav", "a.mp3" }));

    auto attrs = fm::attributes(dir.file("a.mp3"));
    ASSERT_TRUE(attrs);
    EXPECT_EQ(attrs->size, 3u);
    EXPECT_LE(attrs->creationDate, attrs->modificationDate.adding(1));
    ASSERT_TRUE(fm::setModificationDate(dir.file("a.mp3"), fnd::Date { 500000000 }));
    // The date passes through the file system's own time format and back, hence the tolerance of a
    // millisecond.
    EXPECT_NEAR(fm::attributes(dir.file("a.mp3"))->modificationDate.seconds, 500000000, 1e-3);
    EXPECT_FALSE(fm::attributes(dir.file("none")));
    // Removing something that is not there counts as a failure, not as work already done.
    EXPECT_FALSE(fm::remove(dir.file("none")));
}

TEST(SafeName, RejectsPathTricks)
{
    struct Case { std::string name; bool ok; };
    // Only the exact names "." and ".." are special, so "..." and ".hidden" pass. The length 3 is
    // needed for the last name, as a plain literal would end at the zero byte and leave just "a".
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
    // A trailing slash does not count as an empty last component.
    EXPECT_EQ(lastPathComponent("/a/b/"), "b");
    EXPECT_EQ(pathExtension("rec.MP3"), "MP3");
    // Only a dot in the last component can start an extension, and not when it is the first
    // character of the name, as the next case shows.
    EXPECT_EQ(pathExtension("/a.b/rec"), "");
    EXPECT_EQ(pathExtension(".hidden"), "");
    EXPECT_EQ(deletingPathExtension("/a/rec.final.wav"), "/a/rec.final");
    EXPECT_EQ(deletingLastPathComponent("/a/rec.wav"), "/a");
    // The parent of an item in the root is the root itself, not an empty string.
    EXPECT_EQ(deletingLastPathComponent("/rec.wav"), "/");
    EXPECT_EQ(appendingPathComponent("/a/", "b.bm"), "/a/b.bm");
    EXPECT_EQ(appendingPathExtension("/a/rec.mp3", "bm"), "/a/rec.mp3.bm");
}

TEST(FileManager, AReplacingFolderMoveAcrossFileSystemsThatFailsLosesNeither)
{
    TempDir dir;
    auto other = otherFileSystemThan(dir.path());
    ASSERT_FALSE(other.empty()) << "/dev/shm is another file system on these machines";
    std::string remote = other + "/murmurcase-fm-replace-" + std::to_string(::getpid());
    ASSERT_TRUE(fm::createDirectory(remote + "/tree"));
    // 65,536 bytes exceed the limit of 4096 while the 5 bytes of a.wav fit, so the folder can be
    // copied only in part.
    std::string big(64 * 1024, 'n');
    {
        std::FILE* f = std::fopen((remote + "/tree/a.wav").c_str(), "wb");
        std::fwrite("small", 1, 5, f);
        std::fclose(f);
        f = std::fopen((remote + "/tree/b.wav").c_str(), "wb");
        std::fwrite(big.data(), 1, big.size(), f);
        std::fclose(f);
    }
    dir.write("dest/old.wav", "old");

    // The second file passes the file-size limit: the copy fails part way.
    auto s = withFileSizeLimit(4096, [&] { return fm::move(remote + "/tree", dir.file("dest"), fnd::Replace::Yes); });

    // The old folder may give way only after the copy is complete, and the source may go only
    // after that. A failure part way must therefore leave all three files as they were.
    EXPECT_FALSE(s);
    EXPECT_EQ(readAll(remote + "/tree/a.wav"), "small");
    EXPECT_EQ(readAll(remote + "/tree/b.wav"), big);
    EXPECT_EQ(*fm::contentsOfDirectory(dir.file("dest")), std::vector<std::string> { "old.wav" });
    EXPECT_EQ(readAll(dir.file("dest/old.wav")), "old");
    EXPECT_EQ(*fm::contentsOfDirectory(dir.path()), std::vector<std::string> { "dest" }) << "no temporary left";

    // Without the limit the same move replaces the folder as a whole.
    ASSERT_TRUE(fm::move(remote + "/tree", dir.file("dest"), fnd::Replace::Yes));
    // old.wav is gone: the folder is replaced, not merged with the new one.
    EXPECT_EQ(*fm::contentsOfDirectory(dir.file("dest")), (std::vector<std::string> { "a.wav", "b.wav" }));
    EXPECT_EQ(readAll(dir.file("dest/b.wav")), big);
    EXPECT_FALSE(fm::exists(remote + "/tree"));
    EXPECT_EQ(*fm::contentsOfDirectory(dir.path()), std::vector<std::string> { "dest" });
    fm::remove(remote);
}

TEST(FileManager, CopiesAndMovesTakeOnlyRegularFilesContent)
{
    TempDir outside, inside;
    auto secret = outside.write("secret.wav", "outside");
    auto link = outside.file("link.wav");
    ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
    auto fifo = outside.file("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    outside.write("tree/real.wav", "real");
    // The link sorts after real.wav, so a copy that goes by name has already taken one file when
    // it meets the link, and must undo that.
    ASSERT_EQ(::symlink(secret.c_str(), outside.file("tree/zlink.wav").c_str()), 0);

    struct Case { std::string what, from; };
    // Opening a FIFO for reading can wait for a writer, and /dev/zero never ends, so the kind of
    // file has to be known before its content is read.
    for (auto const& [what, from] : std::vector<Case> {
             { "a link", link }, { "a FIFO (no wait for a writer)", fifo }, { "a device", "/dev/zero" },
             { "a folder holding a link", outside.file("tree") } }) {
        SCOPED_TRACE(what);
        auto to = inside.file("copy");
        auto copied = fm::copy(from, to);
        EXPECT_FALSE(copied);
        EXPECT_EQ(copied.code, EINVAL) << copied.message;
        auto moved = fm::move(from, inside.file("moved"));
        // A rename does not open what the folder holds, so the link inside goes unnoticed and the
        // result is left unchecked here.
        if (what != "a folder holding a link") {   // a folder moves by rename on one file system
            EXPECT_FALSE(moved);
            EXPECT_EQ(moved.code, EINVAL) << moved.message;
        }
        // lstat looks at the name itself, so even a copied link, dangling or not, would count as
        // something made.
        struct stat st;
        EXPECT_NE(::lstat(to.c_str(), &st), 0) << "nothing made";
        // Puts the folder back, so that the listing after the loop can expect an empty folder.
        if (what == "a folder holding a link")
            fm::move(inside.file("moved"), outside.file("tree"));
    }
    EXPECT_EQ(*fm::contentsOfDirectory(inside.path()), std::vector<std::string> {}) << "no temporary left";
    EXPECT_EQ(readAll(secret), "outside");

    // A regular file is copied as the user's own, whatever its mode was.
    ::chmod(secret.c_str(), 0644);
    ASSERT_TRUE(fm::copy(secret, inside.file("mine.wav")));
    struct stat st;
    ASSERT_EQ(::stat(inside.file("mine.wav").c_str(), &st), 0);
    // The source was 0644, so its mode is not carried over to the copy.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_TRUE(fm::createDirectory(inside.file("made/deeper")));
    // "made" is only the parent created on the way to "deeper"; it must be private as well.
    ASSERT_EQ(::stat(inside.file("made").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(FileManager, APrivateFolderIsOursAloneOrRefused)
{
    TempDir dir;
    auto modeOf = [](std::string const& p) {
        // Starting from zeros, a path that cannot be examined gives mode 0 and fails the
        // comparison. The mask drops the file type bits.
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 07777;
    };
    ASSERT_TRUE(fm::createPrivateDirectory(dir.file("new/private")));
    EXPECT_EQ(modeOf(dir.file("new/private")), 0700u);

    ASSERT_EQ(::mkdir(dir.file("open").c_str(), 0755), 0);
    // A folder that exists already is accepted if it is ours, and its mode is tightened from 0755
    // to 0700.
    ASSERT_TRUE(fm::createPrivateDirectory(dir.file("open")));
    EXPECT_EQ(modeOf(dir.file("open")), 0700u) << "opened to others, closed again";

    ASSERT_EQ(::symlink(dir.file("open").c_str(), dir.file("link").c_str()), 0);
    dir.write("file", "x");
    struct Case { std::string what, path; long owner; int code; };
    // Asking for an owner one above our own user id makes our folder look foreign without needing
    // a second account: run as user 1000, the call expects 1001 and gets EPERM. The link is
    // refused although the folder it leads to would pass.
    for (auto const& c : std::vector<Case> {
             { "another user's", dir.file("open"), long(::geteuid()) + 1, EPERM },
             { "a link to a folder", dir.file("link"), -1, ENOTDIR },
             { "a file", dir.file("file"), -1, ENOTDIR } }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fm::createPrivateDirectory(c.path, c.owner).code, c.code);
    }
}

TEST(FileManager, MovingAsideNeverReplacesWhatWasMovedAsideBefore)
{
    TempDir dir;
    auto store = dir.write("store.json", "{ first");
    EXPECT_EQ(fm::moveAside(store, ".unreadable"), store + ".unreadable");
    // The first call moved the file away, so it is written anew. The second finds ".unreadable"
    // taken and goes on to "-2".
    dir.write("store.json", "{ second");
    EXPECT_EQ(fm::moveAside(store, ".unreadable"), store + ".unreadable-2");
    EXPECT_EQ(readAll(store + ".unreadable"), "{ first");
    EXPECT_EQ(readAll(store + ".unreadable-2"), "{ second");
    fnd::Status status;
    // The store has been moved aside by now, so there is nothing left to move and the status tells
    // why.
    EXPECT_FALSE(fm::moveAside(store, ".unreadable", &status));
    EXPECT_EQ(status.code, ENOENT);
}
