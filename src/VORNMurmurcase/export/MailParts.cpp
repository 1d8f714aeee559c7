/*
 * Turns a file and a size setting into what a mail needs: a part size, an attachment type, a
 * subject line and, for a large file, numbered part files. The functions share no state; the part
 * size from chunkSizeForSplitNum is meant for splitFile, whose part paths then go to partSubject.
 * Part files are listed for the caller only after the last one has been written and closed.
 */
#include "VORNMurmurcase/export/MailParts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "foundation/FileManager.h"

namespace outgoing {

namespace {

constexpr std::size_t kCopyBuffer = 1 << 20;

std::string lastComponent(std::string const& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}

std::uint64_t chunkSizeForSplitNum(std::optional<std::int64_t> splitNum, std::uint64_t previous)
{
    // An absent setting counts as 2, so it gives 10,000,000 bytes and not `previous`.
    switch (splitNum.value_or(2)) {
    case 0: return 1'000'000;
    case 1: return 5'000'000;
    case 2: return 10'000'000;
    case 3: return 15'000'000;
    case 4: return 25'000'000;
    case 5: return kNoSplitting;
    default: return previous;
    }
}

std::string mailMimeType(std::string const& path)
{
    std::string name = lastComponent(path);
    // The cast to unsigned char matters: tolower is undefined for negative values, which UTF-8
    // bytes can be.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // The text may stand anywhere in the name and the order decides: "zipper.mp3" counts as zip.
    if (name.find("zip") != std::string::npos)
        return "application/x-compressed";
    if (name.find("wav") != std::string::npos)
        return "audio/x-wav";
    if (name.find("mp3") != std::string::npos)
        return "audio/x-mp3";
    return {};
}

std::string partSubject(std::string const& partPath, std::int64_t k, std::int64_t n)
{
    return lastComponent(partPath) + " " + std::to_string(k) + "/" + std::to_string(n);
}

// A file of 25,000,000 bytes with a chunkSize of 10,000,000 gives .001 and .002 of 10,000,000
// bytes, .003 of 5,000,000, and the answer 3. `chunkSize` must be above 0, since it is what moves
// the offset on.
std::uint64_t splitFile(std::string const& path, std::uint64_t chunkSize, std::string const& folder,
                        std::vector<std::string>& parts, ChunkOpener const& open)
{
    auto source = open(path);
    struct stat st{};
    if (!source || ::stat(path.c_str(), &st) != 0)
        return kSplitUnreadable;
    std::uint64_t length = std::uint64_t(st.st_size);
    if (length == 0 || length <= chunkSize)
        return 0;
    std::vector<std::string> written;
    auto abandon = [&](std::uint64_t result) {
        for (auto const& p : written)
            ::unlink(p.c_str());
        return result;
    };
    std::vector<char> buffer(kCopyBuffer);
    std::string name = lastComponent(path);
    for (std::uint64_t k = 1, offset = 0; offset < length; ++k, offset += chunkSize) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%03llu", static_cast<unsigned long long>(k));
        std::string partPath = folder + "/" + name + suffix;
        ::unlink(partPath.c_str());
        int fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return abandon(kSplitNotWritten);
        // Listed before the first byte is written, so that abandon also removes a half-written
        // part.
        written.push_back(partPath);
        std::uint64_t left = std::min(chunkSize, length - offset);
        while (left > 0) {
            auto got = source->read(buffer.data(), std::size_t(std::min<std::uint64_t>(left, buffer.size())));
            // Reading nothing while bytes are still due means the file is shorter than stat
            // reported.
            if (!got || *got == 0) {
                ::close(fd);
                return abandon(kSplitUnreadable);
            }
            if (!fnd::FileManager::writeAll(fd, std::string_view(buffer.data(), *got))) {
                ::close(fd);
                return abandon(kSplitNotWritten);
            }
            left -= *got;
        }
        // close can be the first to report a failed write, so its result counts too.
        if (::close(fd) != 0)
            return abandon(kSplitNotWritten);
    }
    parts.insert(parts.end(), written.begin(), written.end());
    return written.size();
}

}
