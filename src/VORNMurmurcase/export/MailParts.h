#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VORNMurmurcase/export/ZipPackaging.h"

// The pieces of the mail export that need no screen: the part size of a "splitNum" setting, the attachment type
// and the subjects of a mail, and the cutting of a file into numbered part files through a bounded buffer. Any
// thread.
namespace outgoing {

inline constexpr std::uint64_t kNoSplitting = UINT64_MAX;

// The part size for a "splitNum" value (nullopt: the key is absent); -1 keeps `previous`.
std::uint64_t chunkSizeForSplitNum(std::optional<std::int64_t> splitNum, std::uint64_t previous);

// By the attached file's last path component, ignoring case: "zip" application/x-compressed, else "wav"
// audio/x-wav, else "mp3" audio/x-mp3; "" for a file that is not attached.
std::string mailMimeType(std::string const& path);
// "<part file name> k/n"
std::string partSubject(std::string const& partPath, std::int64_t k, std::int64_t n);

inline constexpr std::uint64_t kSplitUnreadable = UINT64_MAX;        // the file cannot be read
inline constexpr std::uint64_t kSplitNotWritten = UINT64_MAX - 1;    // a part file cannot be written

// Cuts the file at `path` into `folder`/<name>.001, .002, ... of `chunkSize` bytes (the last holds the rest),
// replacing files of those names, and appends their paths to `parts`. Answers the number of parts; 0 when the
// file is empty or not larger than a part (no part file is made). On kSplitUnreadable or kSplitNotWritten the
// parts already written are removed and none is listed.
std::uint64_t splitFile(std::string const& path, std::uint64_t chunkSize, std::string const& folder,
                        std::vector<std::string>& parts, ChunkOpener const& open = openFileChunks);

}
