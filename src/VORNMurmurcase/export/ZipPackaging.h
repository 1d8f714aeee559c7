#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fnd {
class DispatchQueue;
}

// ZIP archives of a record with its bookmark notes and photos: standard ZIP through minizip, deflate level 1,
// written to a temporary and renamed over the archive path. Archives go to a private folder of the sandbox's tmp/,
// never beside the record. writeArchive runs on any thread; ZipWriter writes one archive at a time on a background
// queue and answers on the main thread.
namespace outgoing {

inline constexpr std::size_t kZipChunkSize = 10'000'000;

// Consecutive reads of one member: up to `capacity` bytes each, 0 at the end, nullopt on a read error.
class ChunkSource {
public:
    virtual ~ChunkSource() = default;
    virtual std::optional<std::size_t> read(char* buffer, std::size_t capacity) = 0;
};
// Opens a member for reading; null when it cannot be opened.
using ChunkOpener = std::function<std::unique_ptr<ChunkSource>(std::string const& path)>;
// Reads files of the file system (regular files only, no links followed).
std::unique_ptr<ChunkSource> openFileChunks(std::string const& path);

// The members of a record's archive: the record, then every entry after the first (the bookmark file) of the list
// that dataFilesLinkedToBookmark gave for its bookmark file (nullopt: no bookmark file).
std::vector<std::string> zipMembers(std::string const& recordPath,
                                    std::optional<std::vector<std::string>> const& linkedToBookmark);

// The private folder (mode 0700, made on demand) that a send run's archives and part files go into.
std::string mailWorkFolder();
// <folder>/<last path component of the file>.zip
std::string archivePathFor(std::string const& folder, std::string const& filePath);

struct ZipOutcome {
    bool ok = true;
    std::string title;    // "Error" for an archive error, "Error2" for any other failure
    std::string reason;   // the alert's message
};

// Writes the archive of `members` (the first is the record) at `archivePath`, replacing any file of that name.
// A record that cannot be read fails the archive; a note or photo that cannot be read is left out and logged.
// On failure nothing is left at `archivePath`.
ZipOutcome writeArchive(std::string const& archivePath, std::vector<std::string> const& members,
                        ChunkOpener const& open = openFileChunks);

// One archive at a time on a background queue of its own; `done` runs on the main queue.
class ZipWriter {
public:
    ZipWriter();
    void compress(std::string archivePath, std::vector<std::string> members,
                  std::function<void(ZipOutcome const&)> done);

private:
    std::shared_ptr<fnd::DispatchQueue> m_queue;
};

}
