/*
 * Finds the records that can be joined to a given one by comparing file extensions and the formats
 * in the headers.
 */
#include "VORNMurmurcase/editing/JoinPicker.h"

#include "audio/FileInfo.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"

namespace edit {

RecordFormat readRecordFormat(std::string const& path)
{
    // A file that cannot be read keeps the defaults, among them a bitrate of -1.
    RecordFormat f;
    if (auto info = audio::readFileInfo(path)) {
        f.sampleRate = float(info->sampleRate);
        f.bits = info->bitsPerSample;
        f.channels = info->channels;
        f.bitrate = info->bitRate;
    }
    return f;
}

std::vector<std::shared_ptr<TTrackrInfo>> joinCandidates(std::vector<std::shared_ptr<TTrackrInfo>> const& items,
                                                         std::string const& checkedPath)
{
    RecordFormat const checked = readRecordFormat(checkedPath);
    std::string const ext = fnd::path::pathExtension(checkedPath);
    std::vector<std::shared_ptr<TTrackrInfo>> out;
    for (auto const& item : items) {
        if (!item || fnd::Locale::compare(item->getFileName(), checkedPath) == 0)
            continue;
        // Letter case matters: "MP3" is not "mp3".
        if (fnd::path::pathExtension(item->getFileName()) != ext)
            continue;
        // This test comes last because it opens the file, while the two above need only the name.
        if (readRecordFormat(item->getFileName()) == checked)
            out.push_back(item);
    }
    return out;
}

}
