/*
 * Sorts incoming files by extension, tests their names against the library and moves them through
 * two waiting areas on disk. Inbox files are moved over an existing record or removed, and removal
 * is limited to paths directly inside that folder. Watch recordings pass through numbered slots:
 * stageWatchFile claims one, stagedWatchFiles lists what waits, and unstageWatchFile frees it. No
 * state is kept in memory, so the folders themselves record the pending work.
 */
#include "VORNMurmurcase/library/Import.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "VORNMurmurcase/library/RecordNaming.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Locations.h"
#include "foundation/Path.h"

namespace lib {

namespace {

// Folds ASCII letters only, so the result does not depend on the user's locale; other bytes pass
// unchanged.
std::string lower(std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

}

ImportKind importKind(std::string const& path)
{
    // Take.WAV is moved and Take.M4A converted, while a name without an extension matches neither
    // list and is refused.
    std::string ext = lower(fnd::path::pathExtension(path));
    if (ext == "mp3" || ext == "wav")
        return ImportKind::Move;
    if (ext == "mp4" || ext == "aac" || ext == "m4a" || ext == "caf" || ext == "aiff")
        return ImportKind::Convert;
    return ImportKind::Refuse;
}

std::string importRefusalText(int code)
{
    // Zero means the failure carried no errno; strerror would describe it as no error, so it
    // shares the format message.
    if (code == 0 || code == EINVAL)
        return fnd::localized("Format is not supported");
    return std::strerror(code);
}

std::string inboxFolder()
{
    return fnd::path::appendingPathComponent(fnd::Locations::documents(), "Inbox");
}

bool isInInbox(std::string const& path)
{
    // The path is rebuilt from its last component and compared as text. Inbox/sub/a.mp3 rebuilds
    // to Inbox/a.mp3, which differs, so files in subfolders are rejected.
    std::string name = fnd::path::lastPathComponent(path);
    if (!fnd::isSafeFileName(name))
        return false;
    return path == fnd::path::appendingPathComponent(inboxFolder(), name);
}

void removeFromInbox(std::string const& path)
{
    if (!isInInbox(path))
        return;
    if (fnd::FileManager::exists(path))
        fnd::FileManager::remove(path);
    // This runs even if the file was already gone. A folder that cannot be listed gives no value
    // and is left in place.
    auto left = fnd::FileManager::contentsOfDirectory(inboxFolder());
    if (left && left->empty())
        fnd::FileManager::remove(inboxFolder());
}

bool importClashes(LibraryState const& state, std::string const& fileName)
{
    // Extensions are ignored on both sides, so importing Rec1.wav clashes with an existing
    // Rec1.mp3.
    std::string stem = fnd::path::deletingPathExtension(fileName);
    for (auto const& entry : takenNames(state)) {
        if (fnd::Locale::compare(fnd::path::deletingPathExtension(entry), stem) == 0)
            return true;
    }
    return false;
}

fnd::Status replaceRecordWithImport(std::string const& inboxPath, std::string const& recordPath)
{
    return fnd::FileManager::move(inboxPath, recordPath, fnd::Replace::Yes);
}

std::string watchStagingFolder()
{
    return fnd::path::appendingPathComponent(fnd::Locations::library(), "WatchInbox");
}

std::string stageWatchFile(std::string const& receivedPath, std::string const& fileName, fnd::Status* status)
{
    auto fail = [&](fnd::Status s) {
        if (status)
            *status = s;
        return std::string();
    };
    if (!fnd::isSafeFileName(fileName))
        return fail(fnd::Status::failure("unsafe file name", EINVAL));
    std::string folder = watchStagingFolder();
    if (auto s = fnd::FileManager::createDirectory(folder); !s.ok)
        return fail(s);
    // A slot is a new folder; creating one that exists fails, so two receptions never share a slot.
    for (int n = 1; n < 100000; ++n) {
        std::string slot = fnd::path::appendingPathComponent(folder, std::to_string(n));
        if (fnd::FileManager::exists(slot))
            continue;
        // The create call is what claims the slot. If another reception makes the folder after the
        // check above, this fails and the next number is tried.
        if (!fnd::FileManager::createDirectory(slot, fnd::Intermediates::No).ok)
            continue;
        std::string staged = fnd::path::appendingPathComponent(slot, fileName);
        // A move can fail where a copy still works, for example across volumes; after a copy the
        // received file also stays where it was.
        auto moved = fnd::FileManager::move(receivedPath, staged);
        if (!moved.ok)
            moved = fnd::FileManager::copy(receivedPath, staged);
        if (!moved.ok) {
            // Without this the empty folder would keep its number occupied.
            fnd::FileManager::remove(slot);
            return fail(moved);
        }
        if (status)
            *status = fnd::Status::success();
        return staged;
    }
    return fail(fnd::Status::failure("no free staging slot", ENOSPC));
}

std::vector<std::string> stagedWatchFiles()
{
    std::vector<std::pair<long, std::string>> found;
    std::string folder = watchStagingFolder();
    for (auto const& slot : fnd::FileManager::contentsOfDirectory(folder).value_or(std::vector<std::string> {})) {
        char* end = nullptr;
        long n = std::strtol(slot.c_str(), &end, 10);
        // The whole name must be a number: "12" passes, while "12a" stops at the letter and is
        // skipped.
        if (slot.empty() || *end != '\0')
            continue;
        std::string slotPath = fnd::path::appendingPathComponent(folder, slot);
        auto files = fnd::FileManager::contentsOfDirectory(slotPath);
        // A slot without exactly one entry is passed over, such as one just claimed whose file has
        // not arrived yet.
        if (!files || files->size() != 1)
            continue;
        found.emplace_back(n, fnd::path::appendingPathComponent(slotPath, files->front()));
    }
    // Pairs sort by the number first, so slot 10 follows slot 2, which sorting the names as text
    // would reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found)
        out.push_back(std::move(f.second));
    return out;
}

void unstageWatchFile(std::string const& stagedPath)
{
    // The removal takes a whole folder, so the path must lie exactly two levels below the staging
    // folder; anything else is ignored.
    std::string slot = fnd::path::deletingLastPathComponent(stagedPath);
    if (fnd::path::deletingLastPathComponent(slot) != watchStagingFolder())
        return;
    fnd::FileManager::remove(slot);
}

}
