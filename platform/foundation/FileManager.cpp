/*
 * Wraps POSIX file calls so that failures come back as a Status or an empty optional. Changes that
 * must not be seen half done are built under a temporary name beside the target and renamed into
 * place: writeAtomically does so for bytes, while copy, and move across file systems, do so for
 * whole trees through copyIntoPlace. Copying, removing and walking a tree examine each entry
 * itself, so links inside it are not followed. Folders are made with mode 0700 and copied files
 * with 0600, whatever the source had.
 */
#include "foundation/FileManager.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "foundation/Path.h"

namespace fnd::FileManager {

namespace {

// Owns one descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice, and by then it could belong to another open file.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
};

std::string dirOf(std::string const& path)
{
    auto d = path::deletingLastPathComponent(path);
    // A bare name such as notes.txt has no folder part, so the current folder stands in for it.
    return d.empty() ? "." : d;
}

// Makes a rename in this folder last through a power loss: syncing the file saves its bytes, but
// its name is kept in the folder. EINVAL is let through, as some file systems cannot sync a
// folder.
Status syncDirectory(std::string const& dir)
{
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.fd < 0)
        return Status::fromErrno("open " + dir, errno);
    if (::fsync(fd.fd) != 0 && errno != EINVAL)
        return Status::fromErrno("fsync " + dir, errno);
    return {};
}

// A fresh name beside `path` for a temporary.
std::string temporaryBeside(std::string const& path)
{
    // The process id separates processes and the counter separates calls and threads within one.
    // For notes.txt in process 4321 the first name is .notes.txt.tmp-4321-0.
    static std::atomic<unsigned> counter { 0 };
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp-%d-%u", int(::getpid()), counter.fetch_add(1));
    // The name's start only, so that a name the file system takes still has room for the temporary's.
    return path::appendingPathComponent(dirOf(path), "." + path::lastPathComponent(path).substr(0, 200) + suffix);
}

// Renames without replacing. Falls back to link and unlink for files where the file system lacks the flag.
int renameNoReplace(std::string const& from, std::string const& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two codes mean that the flag or the call is unsupported; others, such as EEXIST
    // for a taken name, are the real answer.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode)) {
        if (::access(to.c_str(), F_OK) == 0)
            return EEXIST;
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    // link fails with EEXIST when the name is taken, the same answer the flag would have given.
    // Folders are handled above because they cannot be hard-linked.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

Status notRegular(std::string const& path)
{
    return Status::failure("not a regular file: " + path, EINVAL);
}

// Copies a regular file's bytes. A link, device, FIFO or socket is refused without being opened for reading: the
// open neither follows a link nor waits on a FIFO, and what it opened is checked before a byte is read.
Status copyFileData(std::string const& from, std::string const& to, Sync sync)
{
    Fd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    // With O_NOFOLLOW, a link as the last part of the path makes open fail with ELOOP, which is
    // reported as the wrong kind of file.
    if (in.fd < 0)
        return errno == ELOOP ? notRegular(from) : Status::fromErrno("open " + from, errno);
    struct stat st;
    if (::fstat(in.fd, &st) != 0)
        return Status::fromErrno("stat " + from, errno);
    if (!S_ISREG(st.st_mode))
        return notRegular(from);
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0)
        return Status::fromErrno("create " + to, errno);
    bool plain = false;
    for (;;) {
        ssize_t n = -1;
        if (!plain) {
            // Null offsets make the kernel advance both descriptors' own positions. If it refuses,
            // the read and write loop therefore goes on from the same place with nothing lost or
            // repeated.
            n = ::copy_file_range(in.fd, nullptr, out.fd, nullptr, 1 << 30, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                plain = true;
                continue;
            }
        } else {
            static thread_local std::vector<char> buffer(1 << 20);
            n = ::read(in.fd, buffer.data(), buffer.size());
            if (n > 0) {
                ssize_t done = 0;
                while (done < n) {
                    // A write may take fewer bytes than asked: if 300 of 1000 go out, the next
                    // turn sends the 700 that start at offset 300.
                    ssize_t w = ::write(out.fd, buffer.data() + done, size_t(n - done));
                    if (w < 0) {
                        if (errno == EINTR)
                            continue;
                        return Status::fromErrno("write " + to, errno);
                    }
                    done += w;
                }
            }
        }
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Status::fromErrno("copy " + from, errno);
        }
    }
    if (sync == Sync::Yes && ::fsync(out.fd) != 0)
        return Status::fromErrno("fsync " + to, errno);
    // Gives the copy the source's access and modification times. It comes after the last write,
    // which would set the modification time again.
    struct timespec times[2] = { st.st_atim, st.st_mtim };
    ::futimens(out.fd, times);
    return {};
}

// Works depth first and stops at the first failure, leaving a partial tree for copyIntoPlace to
// remove. Since lstat does not follow links, a link anywhere in the tree reaches copyFileData, is
// refused there and fails the whole copy.
Status copyTree(std::string const& from, std::string const& to, Sync sync)
{
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return Status::fromErrno("stat " + from, errno);
    if (!S_ISDIR(st.st_mode))
        return copyFileData(from, to, sync);
    if (::mkdir(to.c_str(), 0700) != 0)
        return Status::fromErrno("mkdir " + to, errno);
    Status s;
    auto names = contentsOfDirectory(from, &s);
    if (!names)
        return s;
    for (auto const& n : *names) {
        auto r = copyTree(path::appendingPathComponent(from, n), path::appendingPathComponent(to, n), sync);
        if (!r)
            return r;
    }
    return {};
}

// Empties a folder before removing it, because rmdir takes only empty ones. lstat reports a link
// as a link, so the link is unlinked and its target is left alone. A missing path is an error, and
// a failure part way leaves the rest in place.
Status removeTree(std::string const& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return Status::fromErrno("stat " + path, errno);
    if (S_ISDIR(st.st_mode)) {
        Status s;
        auto names = contentsOfDirectory(path, &s);
        if (!names)
            return s;
        for (auto const& n : *names) {
            auto r = removeTree(path::appendingPathComponent(path, n));
            if (!r)
                return r;
        }
        if (::rmdir(path.c_str()) != 0)
            return Status::fromErrno("rmdir " + path, errno);
        return {};
    }
    if (::unlink(path.c_str()) != 0)
        return Status::fromErrno("unlink " + path, errno);
    return {};
}

// Puts the whole copy at `temp` in the place of `to`. A folder in the way is exchanged with it in one step and
// removed only afterwards, so `to` is at every moment either the old tree or the new one.
int replaceWith(std::string const& temp, std::string const& to)
{
    if (::rename(temp.c_str(), to.c_str()) == 0)
        return 0;
    // A plain rename replaces a file with a file, or an empty folder with a folder. These codes
    // mean that a folder stands in the way: one with entries, or one where a file is to go.
    if (errno != ENOTEMPTY && errno != EEXIST && errno != EISDIR)
        return errno;
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        // No exchange on this file system: move the old aside, the new in, and the old back should that fail.
        auto old = temporaryBeside(to);
        if (::rename(to.c_str(), old.c_str()) != 0)
            return errno;
        if (::rename(temp.c_str(), to.c_str()) != 0) {
            // Saved first, because the rename that puts the old tree back may overwrite errno.
            int err = errno;
            ::rename(old.c_str(), to.c_str());
            return err;
        }
        removeTree(old);
        return 0;
    }
    removeTree(temp);   // now the old tree
    return 0;
}

// Copies to a temporary beside the destination and moves it into place, so the destination appears whole or
// not at all, and a failure part way leaves it as it was.
Status copyIntoPlace(std::string const& from, std::string const& to, Replace replace, Sync sync = Sync::Yes)
{
    // Beside the destination means on the same file system as a rule, which rename needs. The
    // copy, however slow, happens under this name.
    auto temp = temporaryBeside(to);
    auto s = copyTree(from, temp, sync);
    if (!s) {
        // The copy may have failed before it made anything, so look before removing. The caller
        // gets the copy's error, not one from this clean-up.
        struct stat st;
        if (::lstat(temp.c_str(), &st) == 0)
            removeTree(temp);
        return s;
    }
    int err = replace == Replace::Yes ? replaceWith(temp, to) : renameNoReplace(temp, to);
    if (err != 0) {
        removeTree(temp);
        return Status::fromErrno("move into place " + to, err);
    }
    if (sync == Sync::Yes)
        syncDirectory(dirOf(to));
    return {};
}

FileAttributes attributesFrom(struct statx const& sx)
{
    FileAttributes a;
    a.size = sx.stx_size;
    auto toDate = [](struct statx_timestamp t) { return Date::fromUnix(double(t.tv_sec) + t.tv_nsec / 1e9); };
    a.modificationDate = toDate(sx.stx_mtime);
    // Not every file system records a birth time; the mask tells whether this one did, and if not
    // the modification date stands in.
    a.creationDate = (sx.stx_mask & STATX_BTIME) ? toDate(sx.stx_btime) : a.modificationDate;
    a.isDirectory = S_ISDIR(sx.stx_mode);
    a.isRegularFile = S_ISREG(sx.stx_mode);
    return a;
}

}

bool exists(std::string const& path)
{
    struct stat st;
    // Follows links, so a link whose target is gone counts as not existing.
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(std::string const& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status createDirectory(std::string const& path, Intermediates intermediates)
{
    if (path.empty())
        return Status::failure("empty path", ENOENT);
    if (intermediates == Intermediates::Yes) {
        if (isDirectory(path))
            return {};
        auto parent = path::deletingLastPathComponent(path);
        // Recursion ends at a folder that exists, at an empty parent, or at a path that is its own
        // parent. For /a/b/c with only /a present, it makes /a/b and then /a/b/c.
        if (!parent.empty() && parent != path) {
            auto s = createDirectory(parent, Intermediates::Yes);
            if (!s)
                return s;
        }
    }
    if (::mkdir(path.c_str(), 0700) != 0) {
        // Another thread or process may have made the folder since the check above; that counts as
        // success when parents were asked for too.
        if (errno == EEXIST && intermediates == Intermediates::Yes && isDirectory(path))
            return {};
        return Status::fromErrno("mkdir " + path, errno);
    }
    return {};
}

// Accepts an existing folder only if it is a real folder, not a link to one, and belongs to the
// expected user; a negative owner means the effective user. Its mode is then brought to exactly
// 0700.
Status createPrivateDirectory(std::string const& path, long owner)
{
    uid_t expected = owner < 0 ? ::geteuid() : uid_t(owner);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return Status::fromErrno("examine " + path, errno);
        if (auto parent = path::deletingLastPathComponent(path); !parent.empty() && parent != path)
            if (auto s = createDirectory(parent, Intermediates::Yes); !s)
                return s;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return Status::fromErrno("mkdir " + path, errno);
        // Looks again even after mkdir, since EEXIST was let through and whatever holds the name
        // must pass the checks below.
        if (::lstat(path.c_str(), &st) != 0)
            return Status::fromErrno("examine " + path, errno);
    }
    if (!S_ISDIR(st.st_mode))
        return Status::failure("not a folder: " + path, ENOTDIR);
    if (st.st_uid != expected)
        return Status::failure("the folder belongs to another user: " + path, EPERM);
    // The mask includes the setuid, setgid and sticky bits, so 0755 and 01700 both lead to a
    // chmod, while 0700 is left untouched.
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
        return Status::fromErrno("make private " + path, errno);
    return {};
}

// Tries names until one is free: for data with suffix .old these are data.old, data.old-2 and so
// on to data.old-999. Only a taken name moves on to the next; other errors end the search. On
// success status is left as it was.
std::optional<std::string> moveAside(std::string const& path, std::string const& suffix, Status* status)
{
    for (int n = 1; n < 1000; ++n) {
        std::string aside = path + suffix + (n == 1 ? "" : "-" + std::to_string(n));
        int err = renameNoReplace(path, aside);
        if (err == 0)
            return aside;
        if (err != EEXIST) {
            if (status)
                *status = Status::fromErrno("move aside " + path, err);
            return std::nullopt;
        }
    }
    if (status)
        *status = Status::failure("too many files moved aside beside " + path, EEXIST);
    return std::nullopt;
}

Status move(std::string const& from, std::string const& to, Replace replace)
{
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return Status::fromErrno("move " + from, errno);
    // Only files and folders move: a link moved into place would lead wherever it pointed.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return notRegular(from);
    int err = 0;
    if (replace == Replace::Yes)
        err = ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    else
        err = renameNoReplace(from, to);
    if (err == 0)
        return {};
    // A rename cannot cross file systems. Only that error leads to the copy below; the rest go
    // back to the caller.
    if (err != EXDEV)
        return Status::fromErrno("move " + from + " to " + to, err);
    auto s = copyIntoPlace(from, to, replace);
    if (!s)
        return s;
    // The source goes only after the copy is in place. If this removal fails, the caller gets an
    // error although the destination is complete.
    return removeTree(from);
}

Status copy(std::string const& from, std::string const& to, Replace replace, Sync sync)
{
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return Status::fromErrno("copy " + from, errno);
    // Spares a long copy that could not be placed. The final rename checks again, which covers a
    // name taken in the meantime.
    if (replace == Replace::No && exists(to))
        return Status::fromErrno("copy to " + to, EEXIST);
    return copyIntoPlace(from, to, replace, sync);
}

Status remove(std::string const& path)
{
    return removeTree(path);
}

std::optional<std::vector<std::string>> contentsOfDirectory(std::string const& path, Status* status)
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        if (status)
            *status = Status::fromErrno("list " + path, errno);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (auto* e = ::readdir(dir)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(std::move(n));
    }
    ::closedir(dir);
    // readdir gives no set order; sorting by bytes makes listings and tree walks repeatable.
    std::sort(names.begin(), names.end());
    if (status)
        *status = {};
    return names;
}

// Visits a folder before its contents and passes paths relative to root. Continue enters a folder,
// Stop ends the whole walk with success, and other answers skip the folder's contents. Each folder
// is listed in full before its entries are visited, so a visitor may delete the file it is given.
Status enumerate(std::string const& root,
                 std::function<Enumerate(std::string const&, FileAttributes const&)> visit)
{
    struct Walker {
        std::function<Enumerate(std::string const&, FileAttributes const&)>& visit;
        std::string const& root;
        bool stopped = false;
        Status walk(std::string const& relative)
        {
            auto dir = relative.empty() ? root : path::appendingPathComponent(root, relative);
            Status s;
            auto names = contentsOfDirectory(dir, &s);
            if (!names)
                return s;
            for (auto const& n : *names) {
                auto rel = relative.empty() ? n : relative + "/" + n;
                // The entry itself: a link is neither file nor folder, so no walk leaves the tree through one.
                struct statx sx;
                auto full = path::appendingPathComponent(root, rel);
                std::optional<FileAttributes> attrs;
                if (::statx(AT_FDCWD, full.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0)
                    attrs = attributesFrom(sx);
                if (!attrs)
                    continue;   // vanished while we walked
                auto what = visit(rel, *attrs);
                if (what == Enumerate::Stop) {
                    stopped = true;
                    return {};
                }
                if (attrs->isDirectory && what == Enumerate::Continue) {
                    auto r = walk(rel);
                    if (!r)
                        return r;
                    // Success from walk can also mean that the visitor stopped below, so the flag
                    // carries the stop up through each level.
                    if (stopped)
                        return {};
                }
            }
            return {};
        }
    };
    Walker w { visit, root };
    return w.walk("");
}

std::optional<FileAttributes> attributes(std::string const& path)
{
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    return attributesFrom(sx);
}

std::optional<FileAttributes> linkAttributes(std::string const& path)
{
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    return attributesFrom(sx);
}

Status setModificationDate(std::string const& path, Date date)
{
    double u = date.unix();
    struct timespec times[2];
    // UTIME_OMIT leaves the access time as it is; only the second entry, the modification time, is
    // changed.
    times[0].tv_nsec = UTIME_OMIT;
    times[0].tv_sec = 0;
    times[1].tv_sec = time_t(u);
    times[1].tv_nsec = long((u - double(times[1].tv_sec)) * 1e9);
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        return Status::fromErrno("set date " + path, errno);
    return {};
}

std::optional<std::uint64_t> freeSpace(std::string const& path)
{
    struct statvfs sv;
    if (::statvfs(path.c_str(), &sv) != 0)
        return std::nullopt;
    // f_bavail counts blocks open to ordinary users, without the reserved ones. Widening it first
    // keeps the product in 64 bits: 2,000,000 blocks of 4096 bytes give 8,192,000,000.
    return std::uint64_t(sv.f_bavail) * sv.f_frsize;
}

// The order matters: write, sync the file, rename, sync the folder. Renaming before the sync could
// leave the final name on incomplete data after a crash. The fchmod gives the exact mode, since
// open applies the umask. If path is a link, the rename replaces the link and not its target.
Status writeAtomically(std::string const& path, std::string_view bytes, unsigned mode)
{
    auto temp = temporaryBeside(path);
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.fd < 0)
        return Status::fromErrno("create " + temp, errno);
    auto fail = [&](std::string const& what) {
        // Taken before unlink, which may change errno.
        int err = errno;
        ::unlink(temp.c_str());
        return Status::fromErrno(what + " " + path, err);
    };
    ::fchmod(fd.fd, mode);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("write");
        }
        done += size_t(n);
    }
    if (::fsync(fd.fd) != 0)
        return fail("fsync");
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return fail("rename");
    syncDirectory(dirOf(path));
    return {};
}

// Reads until end of file instead of trusting a size, so a file that grows meanwhile is read on.
// An empty file gives an empty string; nullopt means failure, and bytes read before an error are
// dropped.
std::optional<std::string> readFile(std::string const& path, Status* status)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) {
        if (status)
            *status = Status::fromErrno("open " + path, errno);
        return std::nullopt;
    }
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (status)
                *status = Status::fromErrno("read " + path, errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buffer, size_t(n));
    }
    if (status)
        *status = {};
    return out;
}

// Repeats short writes until the whole text is out, and returns true at once for empty text. On
// false, part of it may already be written. The descriptor stays open and belongs to the caller.
bool writeAll(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too, because retrying without progress could loop
        // forever.
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

}
