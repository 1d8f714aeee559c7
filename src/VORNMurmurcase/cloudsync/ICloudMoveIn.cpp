/*
 * Decides for each local record, live or binned, whether the local copy goes, or enters the
 * container under its own name or a new one, and queues the file moves that follow. Live and
 * binned records take the same path: an unused name is moved as it is, a byte comparison settles
 * whether a used one is a twin, and freeName supplies a name for the rest. Names handed out are
 * remembered in one set, so a run must keep to one object. Queued blocks hold copies of their
 * paths and callbacks, not the object, and so do not depend on its lifetime.
 */
#include "VORNMurmurcase/cloudsync/ICloudMoveIn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "VORNMurmurcase/cloudsync/CloudFolders.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/FolderLayout.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "icloud/FileCoordinator.h"
#include "icloud/MetadataQuery.h"
#include "icloud/Ubiquity.h"

namespace cloudsync {

namespace {

using Log = std::function<void(std::string const&)>;

// Bytes compared per step. The comparison allocates two of these, 512 KiB, whatever the size of
// the files.
constexpr std::size_t kChunk = 256 * 1024;

// The match is exact, so a mixed spelling such as "Mp3" is not a record here.
bool isRecordExtension(std::string const& extension)
{
    return extension == "mp3" || extension == "wav" || extension == "MP3" || extension == "WAV";
}

// The extension is left off because freeName adds a number before it: where the localised text is
// "local_copy", "Memo.mp3" gives "Memo_local_copy" and then "Memo_local_copy1.mp3".
std::string clashBase(std::string const& name)
{
    return fnd::path::deletingPathExtension(name) + "_" + fnd::localized("local_copy");
}

void logFailure(Log const& log, char const* prefix, std::string const& path, fnd::Status const& status)
{
    log(std::string(prefix) + fnd::path::lastPathComponent(path) + " (" + status.message + ")");
}

// Reads exactly `size` bytes unless the file ends or fails first; answers how many were read, or -1.
ssize_t readChunk(int fd, char* buffer, std::size_t size)
{
    std::size_t done = 0;
    // read may deliver less than asked before the end of the file. Filling the chunk keeps the two
    // files in step, so that different counts mean different lengths and not just different
    // timing.
    while (done < size) {
        ssize_t n = ::read(fd, buffer + done, size - done);
        // A signal arriving before any data is no failure of the file, so the read is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    return ssize_t(done);
}

// Owns one open file and closes it on every way out of the comparison. Copying is ruled out
// because two owners would close the same descriptor twice; fd() is negative when the open failed.
class Descriptor {
public:
    explicit Descriptor(std::string const& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// The record, then its bookmark file only when the record went in.
std::function<void()> clashFreeMove(std::string record, std::string iCloudRecord, std::string bookmark,
                                    std::string iCloudBookmark, Log log)
{
    // Everything is captured by copy, since the block runs after the caller's locals are gone.
    // Whether a bookmark file exists is asked when the block runs, not when it is queued.
    return [=] {
        if (auto s = icloud::setUbiquitous(record, iCloudRecord); !s) {
            logFailure(log, "Failed to move file6: ", bookmark, s);
            return;
        }
        if (!fnd::FileManager::exists(bookmark))
            return;
        if (auto s = icloud::setUbiquitous(bookmark, iCloudBookmark); !s)
            logFailure(log, "Failed to move file7: ", bookmark, s);
    };
}

// The renamed record and its bookmark file, each whatever became of the other.
std::function<void()> clashNameMove(std::string record, std::string iCloudRecord, std::string bookmark,
                                    std::string iCloudBookmark, Log log)
{
    return [=] {
        if (auto s = icloud::setUbiquitous(record, iCloudRecord); !s)
            logFailure(log, "Failed to move file3: ", record, s);
        if (!fnd::FileManager::exists(bookmark))
            return;
        if (auto s = icloud::setUbiquitous(bookmark, iCloudBookmark); !s)
            logFailure(log, "Failed to move file4: ", bookmark, s);
    };
}

}

// Gaps in the plumbing are filled here, so the other methods call it unchecked. The two host
// functions get no default and must be set: calling an empty std::function throws.
ICloudMoveIn::ICloudMoveIn(MoveInHost host, MoveInPlumbing plumbing)
    : m_host(std::move(host)), m_plumbing(std::move(plumbing))
{
    if (!m_plumbing.moves)
        m_plumbing.moves = &fnd::DispatchQueue::global();
    if (!m_plumbing.createIcloudDir)
        m_plumbing.createIcloudDir = [](std::string const& path) { createIcloudDir(path); };
    if (!m_plumbing.replaceFile)
        m_plumbing.replaceFile = [](std::string const& from, std::string const& to) {
            return fnd::FileManager::move(from, to, fnd::Replace::Yes);
        };
    if (!m_plumbing.log)
        m_plumbing.log = [](std::string const& line) { fnd::logLine(line); };
}

void ICloudMoveIn::moveTrackToiCloud(std::string const& name)
{
    auto iCloudRecord = LibraryLocations::getDocURL(name);
    auto iCloudBookmark = LibraryLocations::getBookmarksURL(name);
    // Without a container there is nowhere to move to, and the local files stay untouched.
    if (!iCloudRecord || !iCloudBookmark)
        return;
    auto record = LibraryLocations::getLocalDocURL(name);
    auto bookmark = LibraryLocations::getLocalBookmarksURL(name);
    auto const& log = m_plumbing.log;

    if (!icloud::isUbiquitousItem(*iCloudRecord)) {
        m_plumbing.moves->async(clashFreeMove(record, *iCloudRecord, bookmark, *iCloudBookmark, log));
        return;
    }

    if (isTheSameFileDuringMove(record, *iCloudRecord)) {
        // The record goes only after a byte for byte match, and before its bookmark file is
        // touched: if the removal fails, the two stay together locally.
        if (!fnd::FileManager::remove(record))
            return;   // the record stays local
        if (!fnd::FileManager::exists(bookmark))
            return;
        if (!icloud::isUbiquitousItem(*iCloudBookmark)) {
            m_plumbing.moves->async([bookmark, to = *iCloudBookmark, log] {
                if (auto s = icloud::setUbiquitous(bookmark, to); !s)
                    logFailure(log, "Failed to move file2: ", bookmark, s);
            });
            return;
        }
        // Equal bookmark files have nothing to merge, so the local one can simply go.
        if (isTheSameFileDuringMove(bookmark, *iCloudBookmark)) {
            fnd::FileManager::remove(bookmark);
            return;
        }
        // The container's bookmarks are not here to merge: replacing its file would lose them.
        if (icloud::isDownloaded(*iCloudBookmark) != true) {
            log("Failed to move file1: " + fnd::path::lastPathComponent(bookmark)
                + " (the iCloud bookmark file is not on this device)");
            return;
        }
        // The merge is made in a copy beside the local file, so that until the copy has taken the container
        // file's place in one rename both files are as they were.
        auto merged = fnd::path::deletingLastPathComponent(bookmark) + "/." + fnd::path::lastPathComponent(bookmark)
            + ".merged";
        // A copy left behind by an interrupted run would be in the way, as the copy below is made
        // with Replace::No.
        if (fnd::FileManager::exists(merged))
            fnd::FileManager::remove(merged);
        if (auto s = fnd::FileManager::copy(bookmark, merged, fnd::Replace::No); !s) {
            logFailure(log, "Failed to move file1: ", bookmark, s);
            return;
        }
        // The merge runs at once on the calling thread, and only the replacement is queued. When
        // it fails just the working copy is deleted, leaving both bookmark files as they were.
        if (!m_host.updateBookmarkFile(merged, *iCloudBookmark)) {
            fnd::FileManager::remove(merged);
            log("Failed to move file1: " + fnd::path::lastPathComponent(bookmark) + " (the merge was not saved)");
            return;
        }
        m_plumbing.moves->async([bookmark, merged, to = *iCloudBookmark, log, replace = m_plumbing.replaceFile] {
            fnd::Status replaced;
            icloud::FileCoordinator coordinator;
            using Options = icloud::FileCoordinator::WritingOptions;
            auto coordinated = coordinator.coordinateWritingItemAtURL(
                merged, Options::ForMoving, to, Options::ForReplacing,
                [&](std::string const& from, std::string const& over) { replaced = replace(from, over); });
            if (!coordinated)
                replaced = coordinated;
            // By now replaced holds either kind of failure: a refused coordination, in which case
            // its error was copied over, or a failed replacement inside the callback.
            if (!replaced) {
                if (fnd::FileManager::exists(merged))
                    fnd::FileManager::remove(merged);
                logFailure(log, "Failed to move file1: ", bookmark, replaced);
                return;
            }
            // The local bookmark file goes last, once its contents are in the container's file; on
            // the failure path above it is kept.
            fnd::FileManager::remove(bookmark);
        });
        return;
    }

    // The name is taken by different contents. If no free name is left, the record stays local
    // under its present name.
    auto target = getValidTemplateiCloud(clashBase(name), fnd::path::pathExtension(name));
    if (!target)
        return;
    auto newName = fnd::path::lastPathComponent(*target);
    // The rename must come before the move is queued, because the queued block looks for the
    // record and its bookmark file under the new name.
    m_host.renameTrackLocal(record, newName);
    m_plumbing.moves->async(clashNameMove(LibraryLocations::getLocalDocURL(newName), *target,
                                           LibraryLocations::getLocalBookmarksURL(newName),
                                           LibraryLocations::getBookmarksURL(newName).value_or(""), log));
}

void ICloudMoveIn::moveDeletedToiCloud()
{
    // The list is complete before the first move, so renames made in the loop do not alter it.
    // "Work/Memo.mp3" is passed on as name "Memo.mp3" and category "Work", and a bare "Memo.mp3"
    // with an empty category.
    for (auto const& relative : LibraryLocations::getDeletedLocalFullArray())
        if (isRecordExtension(fnd::path::pathExtension(relative)))
            moveDeletedTrackToiCloud(fnd::path::lastPathComponent(relative), getCategoryName(relative));
}

void ICloudMoveIn::moveDeletedTrackToiCloud(std::string const& name, std::string const& category)
{
    std::string const folderRelative
        = category.empty() ? std::string(VORNDocumentsDeletedName) : std::string(VORNDocumentsDeletedName) + "/" + category;
    std::string const relative = folderRelative + "/" + name;
    // The category plays no part in this path: bookmark files of all binned records lie in one
    // folder, and the search below likewise goes by name across categories.
    std::string const bookmarkRelative = std::string(VORNDocumentsDeletedBookmarksName) + "/" + name + ".bm";
    auto folder = LibraryLocations::getDocURL(folderRelative);
    auto iCloudRecord = LibraryLocations::getDocURL(relative);
    auto iCloudBookmark = LibraryLocations::getDocURL(bookmarkRelative);
    if (!folder || !iCloudRecord || !iCloudBookmark)
        return;
    auto record = LibraryLocations::getLocalDocURL(relative);
    auto bookmark = LibraryLocations::getLocalDocURL(bookmarkRelative);
    auto const& log = m_plumbing.log;

    // Moves into a folder still being made wait behind its creation on the same serial queue.
    fnd::DispatchQueue* moves = m_plumbing.moves;
    if (!icloud::isUbiquitousItem(*folder)) {
        m_plumbing.createIcloudDir(*folder);
        moves = &iCloudFileQueue();
    }

    // Points into m_host.deletedFullArray, which must stay unchanged while it is used. The first
    // entry whose name compares equal is taken, whatever its category.
    std::string const* found = nullptr;
    for (auto const& path : m_host.deletedFullArray)
        if (fnd::Locale::compare(fnd::path::lastPathComponent(path), name) == 0) {
            found = &path;
            break;
        }
    if (!found) {
        moves->async(clashFreeMove(record, *iCloudRecord, bookmark, *iCloudBookmark, log));
        return;
    }
    // The entry found may lie in another category, so its path is tested too. With an empty
    // category the text sought is "/Memo.mp3", which also occurs in a path ending
    // "/Work/Memo.mp3"; the byte comparison then decides, as it opens this record's own place in
    // the container.
    if (found->find(category + "/" + name) != std::string::npos && isTheSameFileDuringMove(record, *iCloudRecord)) {
        if (fnd::FileManager::remove(record) && fnd::FileManager::exists(bookmark))
            fnd::FileManager::remove(bookmark);
        return;
    }

    auto target = getValidTemplateDeletediCloud(clashBase(name), fnd::path::pathExtension(name), category);
    if (!target)
        return;
    auto newName = fnd::path::lastPathComponent(*target);
    m_host.renameTrackLocal(record, newName);
    std::string const newBookmarkRelative = std::string(VORNDocumentsDeletedBookmarksName) + "/" + newName + ".bm";
    auto newBookmark = LibraryLocations::getLocalDocURL(newBookmarkRelative);
    // The host's rename looks after the bookmark file in the live "Bookmarks" folder, so the
    // binned one is given its new name here, before the queued move looks for it.
    if (fnd::FileManager::exists(bookmark))
        fnd::FileManager::move(bookmark, newBookmark, fnd::Replace::No);
    moves->async(clashNameMove(LibraryLocations::getLocalDocURL(folderRelative + "/" + newName), *target, newBookmark,
                                LibraryLocations::getDocURL(newBookmarkRelative).value_or(""), log));
}

void ICloudMoveIn::moveDataToiCloud()
{
    auto root = LibraryLocations::getRootiCloudURL();
    if (!root)
        return;
    // The names are listed now, on the calling thread, and moved later; a file added in between is
    // not part of this run.
    m_plumbing.moves->async([data = LibraryLocations::getLocalDataFiles(),
                              deleted = LibraryLocations::getLocalDeletedDataFiles(), root = *root,
                              local = LibraryLocations::getRootLocalURL(), log = m_plumbing.log] {
        auto moveAll = [&](std::vector<std::string> const& names, std::string const& folder, char const* prefix) {
            for (auto const& name : names) {
                auto from = local + "/" + folder + "/" + name;
                // A failure is logged and the loop goes on, so one bad file does not hold back the
                // others.
                if (auto s = icloud::setUbiquitous(from, root + "/" + folder + "/" + name); !s)
                    logFailure(log, prefix, from, s);
            }
        };
        moveAll(data, lib::kBookmarksDataName, "Failed to move file1: ");
        moveAll(deleted, lib::kDeletedBookmarksDataName, "Failed to move file data loc: ");
    });
}

std::string ICloudMoveIn::getCategoryName(std::string const& relative)
{
    auto slash = relative.find('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

bool ICloudMoveIn::isTheSameFileDuringMove(std::string const& localPath, std::string const& iCloudPath)
{
    Descriptor a(localPath), b(iCloudPath);
    if (a.fd() < 0 || b.fd() < 0)
        return false;
    struct stat sa {}, sb {};
    // Type and size are asked of the open descriptors and not of the paths, so they belong to the
    // very files read below even if a path is replaced meanwhile.
    if (::fstat(a.fd(), &sa) != 0 || ::fstat(b.fd(), &sb) != 0 || !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode))
        return false;
    if (std::int64_t(sa.st_size) != std::int64_t(sb.st_size))
        return false;
    ::posix_fadvise(a.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(b.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    auto buffers = std::make_unique<char[]>(2 * kChunk);
    char* bufferA = buffers.get();
    char* bufferB = buffers.get() + kChunk;
    for (;;) {
        ssize_t na = readChunk(a.fd(), bufferA, kChunk);
        ssize_t nb = readChunk(b.fd(), bufferB, kChunk);
        // Equal sizes at the start do not guarantee equal reads, because a file can still shrink
        // or grow during the comparison.
        if (na < 0 || nb < 0 || na != nb)
            return false;
        // Both files ended together without a difference. Two files of 600 KiB are read as 256,
        // 256 and 88 KiB and then 0; two empty files arrive here at once and count as the same.
        if (na == 0)
            return true;
        if (std::memcmp(bufferA, bufferB, std::size_t(na)) != 0)
            return false;
    }
}

std::optional<std::string> ICloudMoveIn::getValidTemplateiCloud(std::string const& base, std::string const& extension)
{
    auto root = LibraryLocations::getRootiCloudURL();
    if (!root)
        return std::nullopt;
    // Passing the root as the folder makes freeName skip its second container lookup.
    return freeName(base, extension, *root);
}

std::optional<std::string> ICloudMoveIn::getValidTemplateDeletediCloud(std::string const& base,
                                                                       std::string const& extension,
                                                                       std::string const& category)
{
    auto folder = LibraryLocations::getDocURL(category.empty() ? std::string(VORNDocumentsDeletedName)
                                                               : std::string(VORNDocumentsDeletedName) + "/" + category);
    if (!folder)
        return std::nullopt;
    return freeName(base, extension, *folder);
}

std::optional<std::string> ICloudMoveIn::freeName(std::string const& base, std::string const& extension,
                                                  std::string const& folder)
{
    auto root = LibraryLocations::getRootiCloudURL();
    if (!root)
        return std::nullopt;
    // An optional tells "not built yet" from "built but empty", so the folder is listed once per
    // object even when it holds no records.
    if (!m_avoided) {
        m_avoided.emplace();
        auto add = [this](std::string const& name) {
            // Extensions are stripped before the names are stored, so a local
            // "Memo_local_copy1.wav" also rules out "Memo_local_copy1.mp3".
            if (isRecordExtension(fnd::path::pathExtension(name)))
                m_avoided->insert(fnd::Locale::collationKey(fnd::path::deletingPathExtension(name)));
        };
        if (auto local = fnd::FileManager::contentsOfDirectory(LibraryLocations::getRootLocalURL()))
            for (auto const& name : *local)
                add(name);
        for (auto const& name : m_host.deletedArray)
            add(name);
    }
    // The extension comes out in lower case, and whatever is not wav becomes ".mp3".
    std::string const dotted = extension == "wav" || extension == "WAV" ? ".wav" : ".mp3";
    for (int n = 1; n <= 9999; ++n) {
        std::string const candidate = base + std::to_string(n);
        auto key = fnd::Locale::collationKey(candidate);
        // A binned name must be free in the container's root as well as in its own folder. If copy
        // 1 is a local record and copy 2 lies in the root, the result is copy 3.
        if (m_avoided->count(key) || icloud::isUbiquitousItem(*root + "/" + candidate + dotted)
            || (folder != *root && icloud::isUbiquitousItem(folder + "/" + candidate + dotted)))
            continue;
        // The name is reserved at once: its move is still only queued, so the container cannot yet
        // show it as taken to the next search.
        m_avoided->insert(std::move(key));
        return folder + "/" + candidate + dotted;
    }
    return std::nullopt;
}

}
