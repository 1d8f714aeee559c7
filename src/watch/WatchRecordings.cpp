/*
 * Lists one folder's recordings and their lengths. The name rule filters the directory, the
 * regular-file test filters what is left, and the listing then adds lengths, opening a file's
 * audio header only when its remembered size or time no longer matches.
 */
#include "watch/WatchRecordings.h"

#include "audio/FileInfo.h"
#include "foundation/FileManager.h"
#include "foundation/Path.h"
#include "watch/InterfaceController.h"

namespace watch {

bool WatchRecordings::isRecordingName(std::string const& fileName)
{
    std::string ext = fnd::path::pathExtension(fileName);
    return (ext == "mp4" || ext == "MP4") && fnd::isSafeFileName(fileName);
}

std::vector<std::string> WatchRecordings::paths() const
{
    std::vector<std::string> out;
    // A folder that cannot be read counts as empty.
    for (auto const& name : fnd::FileManager::contentsOfDirectory(m_folder).value_or(std::vector<std::string> {})) {
        if (!isRecordingName(name))
            continue;
        auto attributes = fnd::FileManager::attributes(pathOf(name));
        if (attributes && attributes->isRegularFile)
            out.push_back(pathOf(name));
    }
    return out;
}

std::vector<WatchRecording> WatchRecordings::list()
{
    std::vector<WatchRecording> out;
    std::map<std::string, Seen> kept;
    for (auto const& path : paths()) {
        auto attributes = fnd::FileManager::attributes(path);
        if (!attributes)
            continue;
        std::string fileName = fnd::path::lastPathComponent(path);
        Seen seen { attributes->size, attributes->modificationDate.seconds, 0 };
        auto known = m_durations.find(fileName);
        // Both size and modification time must match, so a file rewritten under the same name is
        // measured again.
        if (known != m_durations.end() && known->second.size == seen.size && known->second.modified == seen.modified) {
            seen.duration = known->second.duration;
        } else if (auto info = audio::readFileInfo(path)) {
            seen.duration = float(info->duration);
        }
        // An unreadable file is remembered too, with length 0, and is not tried again until it
        // changes.
        kept[fileName] = seen;
        out.push_back({ fnd::path::deletingPathExtension(fileName), seen.duration, fileName });
    }
    // Replacing the whole map drops the entries of files that are gone.
    m_durations = std::move(kept);
    return out;
}

}
