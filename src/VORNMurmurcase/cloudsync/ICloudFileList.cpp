#include "VORNMurmurcase/cloudsync/ICloudFileList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <unordered_map>

#include "VORNMurmurcase/cloudsync/FileRepresentation.h"
#include "VORNMurmurcase/library/FolderLayout.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "icloud/Ubiquity.h"

namespace cloudsync {

namespace {

// The item's path below the root, or nothing outside it.
std::optional<std::string> below(std::string const& path, std::string const& root)
{
    if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 || path[root.size()] != '/')
        return std::nullopt;
    return path.substr(root.size() + 1);
}

// The bin is a folder "Deleted" below the root; the root itself may lie under a folder of that name.
bool isInBin(std::string const& rel)
{
    std::string needle = "/";
    needle += VORNDocumentsDeletedName;
    needle += '/';
    std::string path = "/";
    path += rel;
    return path.find(needle) != std::string::npos;
}

// An entry as the query item gives it; an item not on the device is asked to come down. The query saw it
// present a moment ago; only an item it saw evicted is looked at again, as it may have come down since.
FileRepresentation makeEntry(icloud::MetadataItem const& item)
{
    FileRepresentation entry(item.url);
    entry.setSizeFile(item.size);
    std::optional<bool> downloaded = item.isDownloaded ? std::optional<bool>(true) : icloud::isDownloaded(item.url);
    if (downloaded && !*downloaded)
        icloud::startDownloadingUbiquitousItemAtURL(item.url);
    entry.setFileDownloaded(downloaded.value_or(false));
    entry.setIsConflict(downloaded.has_value() && item.hasUnresolvedConflicts);
    entry.setFileWasDownloaded(entry.fileDownloaded());
    return entry;
}

// A binned record also brings its bookmark file down; that file is listed as an item of its own.
void fetchBinnedBookmark(std::string const& root, std::string const& recordName)
{
    std::string bookmark = root + "/" + VORNDocumentsDeletedBookmarksName + "/" + recordName + ".bm";
    if (icloud::isUbiquitousItem(bookmark) && icloud::isDownloaded(bookmark) == false)
        icloud::startDownloadingUbiquitousItemAtURL(bookmark);
}

FileRepresentationList emptyList()
{
    return std::make_shared<std::vector<FileRepresentation>>();
}

}

bool isContain(std::string const& path, std::string const& root)
{
    auto rel = below(path, root);
    return rel && rel->find('/') == std::string::npos;
}

ICloudLists classifyICloudItems(std::vector<icloud::MetadataItem> const& items, std::string const& root,
                                ICloudPass pass, FileRepresentationList const& previousFiles)
{
    ICloudLists lists { emptyList(), emptyList(), emptyList(), emptyList(), emptyList() };
    // The update pass asks whether each item is still an item of the container; looked up below the root's own
    // folder, so that the kernel walks the short path only.
    int rootFd = pass == ICloudPass::Update ? ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    auto stillThere = [&](std::string const& rel, std::string const& url) {
        struct stat st {};
        if (rootFd >= 0 && ::fstatat(rootFd, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return true;
        return icloud::isUbiquitousItem(url);   // not here: it may still be an item that is not downloaded
    };
    for (auto const& item : items) {
        auto rel = below(item.url, root);
        if (!rel)
            continue;
        if (pass == ICloudPass::Update && !stillThere(*rel, item.url))
            continue;
        bool const inBin = isInBin(*rel);
        std::string const name = fnd::path::lastPathComponent(item.url);
        auto dot = name.rfind('.');
        std::string const ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
        if (ext == "mp3" || ext == "wav" || ext == "MP3" || ext == "WAV") {
            if (inBin) {
                lists.deletedFiles->push_back(makeEntry(item));
                fetchBinnedBookmark(root, name);
            } else if (isContain(item.url, root)) {
                auto entry = makeEntry(item);
                if (pass == ICloudPass::Gathering) {
                    entry.setWasConflict(entry.isConflict());
                } else {
                    entry.setFileWasDownloaded(false);
                }
                lists.files->push_back(std::move(entry));
            }
        } else if (ext == "bm") {
            lists.bookmarksFiles->push_back(makeEntry(item));
        } else if (ext == "txt" || ext == "png") {
            (inBin ? lists.deletedDataFiles : lists.bookmarksDataFiles)->push_back(makeEntry(item));
        }
    }
    if (rootFd >= 0)
        ::close(rootFd);
    if (pass == ICloudPass::Update) {
        // The first previous entry of each name, found by a key that is equal exactly when the names compare equal.
        std::unordered_map<std::string, FileRepresentation const*> previous;
        if (previousFiles) {
            for (auto const& old : *previousFiles)
                previous.emplace(fnd::Locale::collationKey(old.nameOfFile()), &old);
        }
        for (auto& entry : *lists.files) {
            auto it = previous.find(fnd::Locale::collationKey(entry.nameOfFile()));
            entry.setFileWasDownloaded(it != previous.end() && it->second->fileDownloaded());
            entry.setWasConflict(it != previous.end() && it->second->wasConflict());
        }
    }
    return lists;
}

ICloudListKeeper::ICloudListKeeper(std::mutex& mutex)
    : m_mutex(mutex), m_queue(fnd::DispatchQueue::makeSerial("icloud-lists"))
{
}

void ICloudListKeeper::run(std::function<std::optional<ICloudLists>()> work, std::function<void(ICloudLists)> done)
{
    auto self = shared_from_this();
    m_queue->async([self, work, done] {
        std::optional<ICloudLists> lists;
        {
            std::lock_guard lock(self->m_mutex);
            try {
                lists = work();
            } catch (std::exception const& e) {
                fnd::logLine(std::string("iCloud lists: a pass failed: ") + e.what());
            }
            if (lists)
                self->m_lists = *lists;
        }
        if (lists)
            fnd::DispatchQueue::main().async([done, lists = std::move(*lists)] { done(lists); });
    });
}

void ICloudListKeeper::startPass(std::shared_ptr<icloud::MetadataQuery> query, std::string root, ICloudPass pass,
                                 std::function<void(ICloudLists&)> underLock, std::function<void(ICloudLists)> done)
{
    auto self = shared_from_this();
    run([self, query, root, pass, underLock]() -> std::optional<ICloudLists> {
        struct UpdatesHeld {
            icloud::MetadataQuery& q;
            explicit UpdatesHeld(icloud::MetadataQuery& query) : q(query) { q.disableUpdates(); }
            ~UpdatesHeld() { q.enableUpdates(); }
        } held(*query);
        auto lists = classifyICloudItems(*query->results(), root, pass, self->m_lists.files);
        if (underLock)
            underLock(lists);
        return lists;
    }, std::move(done));
}

void ICloudListKeeper::command(std::function<void(ICloudLists&)> change, std::function<void(ICloudLists)> done)
{
    auto self = shared_from_this();
    run([self, change]() -> std::optional<ICloudLists> {
        ICloudLists lists = self->m_lists;
        if (lists.files)
            lists.files = std::make_shared<std::vector<FileRepresentation>>(*lists.files);
        change(lists);
        return lists;
    }, std::move(done));
}

std::vector<std::string> fullPaths(FileRepresentationList const& list)
{
    std::vector<std::string> out;
    if (list) {
        for (auto const& entry : *list)
            out.push_back(entry.URL());
    }
    return out;
}

}
