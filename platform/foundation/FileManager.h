#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Status.h"

namespace fnd {

enum class Replace { No, Yes };
enum class Intermediates { No, Yes };
enum class Sync { Yes, No };
enum class Enumerate { Continue, SkipDescendants, Stop };

struct FileAttributes {
    std::uint64_t size = 0;
    Date creationDate;       // birth time where the file system keeps one, else the modification time
    Date modificationDate;
    bool isDirectory = false;
    bool isRegularFile = false;
};

// The file manager. Every call may come from any thread; none keeps state between calls.
// A move or copy never replaces an existing destination unless asked to: with Replace::No it fails with EEXIST,
// atomically, also across file systems (copied to a temporary beside the destination, synced, then linked into
// place without replacing, and only then the source removed). A replacing move of a folder across file systems
// likewise builds the whole copy beside the destination before it takes the destination's place.
// Copies take the content of regular files only: a link, device, FIFO or socket, at the top or inside a folder,
// fails the copy (EINVAL), and a move refuses a source that is neither file nor folder. What they create is the
// user's alone (folders 0700, files 0600).
namespace FileManager {

bool exists(std::string const& path);
bool isDirectory(std::string const& path);
// Folders are created 0700.
Status createDirectory(std::string const& path, Intermediates intermediates = Intermediates::Yes);
// A folder only its owner may enter: made 0700 (its parents as createDirectory makes them), or, when it exists,
// checked to be a real folder (no link) owned by `owner` (-1: the effective user), and closed to others when it is
// open to them. EPERM for a folder of another user, ENOTDIR for anything else in its place.
Status createPrivateDirectory(std::string const& path, long owner = -1);
// Moves a file that could not be read out of the way, to "<path><suffix>" or, when that is taken,
// "<path><suffix>-2", "-3"...; an earlier one is never replaced. Answers where it went, or nullopt with `status`.
std::optional<std::string> moveAside(std::string const& path, std::string const& suffix, Status* status = nullptr);
Status move(std::string const& from, std::string const& to, Replace replace = Replace::No);
// Sync::No leaves the copy's bytes to the kernel's write-back: still whole or absent under its name while the
// system runs, for copies whose source stays where it is.
Status copy(std::string const& from, std::string const& to, Replace replace = Replace::No, Sync sync = Sync::Yes);
// Removes a file, or a folder with everything in it. A path that does not exist is a failure (ENOENT).
Status remove(std::string const& path);

// Names in one folder, sorted bytewise; nullopt when it cannot be listed.
std::optional<std::vector<std::string>> contentsOfDirectory(std::string const& path, Status* status = nullptr);
// Walks a tree depth first, in sorted order, handing each entry's path relative to `root` with the entry's own
// attributes: a link is reported as neither regular file nor folder, and never followed.
Status enumerate(std::string const& root,
                 std::function<Enumerate(std::string const& relativePath, FileAttributes const&)> visit);

std::optional<FileAttributes> attributes(std::string const& path);
// The entry's own attributes: a link is neither regular file nor folder, and is not followed.
std::optional<FileAttributes> linkAttributes(std::string const& path);
Status setModificationDate(std::string const& path, Date date);
std::optional<std::uint64_t> freeSpace(std::string const& path);

// Writes all of `bytes` to a temporary in the same folder, syncs it, renames it over `path` and syncs the folder.
// On any failure the old file is as it was and no temporary is left.
Status writeAtomically(std::string const& path, std::string_view bytes, unsigned mode = 0600);
// Writes every byte to an open descriptor, going on after interruptions; false when a write fails.
bool writeAll(int fd, std::string_view bytes);
std::optional<std::string> readFile(std::string const& path, Status* status = nullptr);

}

}
