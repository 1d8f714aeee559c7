#include "VORNMurmurcase/cloudsync/ICloudCopyOut.h"

#include <algorithm>

#include "VORNMurmurcase/library/FolderLayout.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "icloud/FileCoordinator.h"

namespace cloudsync {

namespace {

// Enough to keep the disk busy without a thread per file.
constexpr std::size_t kCopiesAtATime = 4;

using Options = icloud::FileCoordinator::WritingOptions;

std::string below(std::string const& root, std::string const& relative)
{
    return fnd::path::appendingPathComponent(root, relative);
}

// Copies the container's file `from` to the local `to`, never over an existing file, under one coordinated write
// of both: for a record or a data file the local URL comes first (moving) and the iCloud one second (replacing),
// for a bookmark file the other way round. Whether the file was copied; the coordination's own error does not
// matter beyond that. The copy does not wait for the disk: its source stays in the container, and a sync per file
// made the run several times slower than a plain copy of the tree.
bool coordinatedCopy(std::string const& from, std::string const& to, bool bookmarkFile)
{
    icloud::FileCoordinator coordinator;
    bool copied = false;
    auto copy = [&copied](std::string const& source, std::string const& target) {
        copied = bool(fnd::FileManager::copy(source, target, fnd::Replace::No, fnd::Sync::No));
    };
    if (bookmarkFile)
        coordinator.coordinateWritingItemAtURL(from, Options::ForMoving, to, Options::ForReplacing, copy);
    else
        coordinator.coordinateWritingItemAtURL(
            to, Options::ForMoving, from, Options::ForReplacing,
            [&copy](std::string const& target, std::string const& source) { copy(source, target); });
    return copied;
}

}

ICloudCopyOut::ICloudCopyOut(std::string iCloudRoot, std::string localRoot, CopyOutScreen screen)
    : m_iCloudRoot(std::move(iCloudRoot)), m_localRoot(std::move(localRoot)), m_screen(std::move(screen))
{
}

std::shared_ptr<ICloudCopyOut> ICloudCopyOut::start(Lists const& lists, std::string iCloudRoot, std::string localRoot,
                                                    CopyOutScreen screen)
{
    auto run = std::make_shared<ICloudCopyOut>(std::move(iCloudRoot), std::move(localRoot), std::move(screen));
    // The bin's notes and photos need their folder even when the local bin never held any.
    for (char const* folder : { VORNDocumentsBookmarksName, VORNDocumentsDeletedBookmarksName, lib::kBookmarksDataName,
                                lib::kDeletedBookmarksDataName })
        fnd::FileManager::createDirectory(below(run->m_localRoot, folder));
    run->m_screen.clearList();

    auto add = [&](FileRepresentationList const& list, Kind kind, bool withCategory) {
        if (!list)
            return;
        for (auto const& item : *list)
            run->m_jobs.push_back({ kind, item.nameOfFile(),
                                    withCategory ? getiCloudCategoryName(item.URL(), run->m_iCloudRoot) : "" });
    };
    add(lists.files, Kind::Record, false);
    add(lists.deletedFiles, Kind::Binned, true);
    add(lists.bookmarksDataFiles, Kind::Data, false);
    add(lists.deletedDataFiles, Kind::DeletedData, false);
    run->m_count = lists.files ? lists.files->size() : 0;

    // A few workers take the copies in order from the one list.
    for (std::size_t i = 0; i < std::min(kCopiesAtATime, run->m_jobs.size()); ++i)
        fnd::DispatchQueue::global().async([run] { run->work(); });
    return run;
}

void ICloudCopyOut::work()
{
    for (std::size_t i = m_next.fetch_add(1); i < m_jobs.size(); i = m_next.fetch_add(1))
        run(m_jobs[i]);
}

void ICloudCopyOut::run(Job const& job)
{
    switch (job.kind) {
    case Kind::Record:
        copyRecord(job.name);
        break;
    case Kind::Binned:
        copyBinned(job.name, job.category);
        break;
    case Kind::Data: {
        auto relative = std::string(lib::kBookmarksDataName) + "/" + job.name;
        if (!coordinatedCopy(below(m_iCloudRoot, relative), below(m_localRoot, relative), false))
            fnd::log("Failed to copy track to local: %@", job.name);
        break;
    }
    case Kind::DeletedData: {
        auto relative = std::string(lib::kDeletedBookmarksDataName) + "/" + job.name;
        if (!coordinatedCopy(below(m_iCloudRoot, relative), below(m_localRoot, relative), false))
            fnd::log("Failed to copy track to local234: %@", job.name);
        break;
    }
    }
}

void ICloudCopyOut::copyRecord(std::string const& name)
{
    if (coordinatedCopy(below(m_iCloudRoot, name), below(m_localRoot, name), false)) {
        auto bookmarkFile = lib::bookmarkFileRelativePath(name);
        if (fnd::FileManager::exists(below(m_iCloudRoot, bookmarkFile))
            && !coordinatedCopy(below(m_iCloudRoot, bookmarkFile), below(m_localRoot, bookmarkFile), true))
            fnd::log("Failed to copy bookmark to local: %@", name);
    } else {
        fnd::log("Failed to copy track to local: %@", name);
    }
    std::uint64_t const done = m_iter.fetch_add(1) + 1;
    auto title = fnd::stringWithFormat("%d/%d", m_count, done);
    fnd::DispatchQueue::main().async([self = shared_from_this(), title] { self->report(title); });
}

void ICloudCopyOut::copyBinned(std::string const& name, std::string const& category)
{
    auto folder = std::string(VORNDocumentsDeletedName) + (category.empty() ? "" : "/" + category);
    auto relative = folder + "/" + name;
    if (!fnd::FileManager::isDirectory(below(m_localRoot, folder)))
        fnd::FileManager::createDirectory(below(m_localRoot, folder));
    if (!coordinatedCopy(below(m_iCloudRoot, relative), below(m_localRoot, relative), false)) {
        fnd::log("Failed to copy deleted track to local: %@", name);
        return;
    }
    auto bookmarkFile = std::string(VORNDocumentsDeletedBookmarksName) + "/" + name + ".bm";
    if (fnd::FileManager::exists(below(m_iCloudRoot, bookmarkFile))
        && !coordinatedCopy(below(m_iCloudRoot, bookmarkFile), below(m_localRoot, bookmarkFile), true))
        fnd::log("Failed to copy deleted bookmark to local: %@", name);
}

void ICloudCopyOut::report(std::string const& title)
{
    if (m_wasUpdated)
        return;
    std::uint64_t const done = m_iter.load();
    if (done < m_count) {
        m_screen.setTitle(title);
        return;
    }
    m_wasUpdated = true;
    fnd::log("reload %d  count=%d", done, m_count);
    m_screen.setTitle("");
    m_screen.rebuild();
}

std::string getiCloudCategoryName(std::string const& url, std::string const& iCloudRoot)
{
    std::string const bin = iCloudRoot + "/" + VORNDocumentsDeletedName + "/";
    if (url.compare(0, bin.size(), bin) != 0)
        return "";
    auto rest = url.substr(bin.size());
    auto slash = rest.find('/');
    return slash == std::string::npos ? "" : rest.substr(0, slash);
}

}
