/*
 * Packs a record and its linked files into one zip archive. zipMembers puts the record first, and
 * writeArchive relies on that order, because only member 0 is required. Each member passes in
 * chunks from a ChunkSource through one shared buffer into a temporary file, which is renamed to
 * the final path once the archive has closed properly. ZipWriter runs this on a serial queue and
 * reports the outcome on the main queue.
 */
#include "VORNMurmurcase/export/ZipPackaging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <ctime>
#include <exception>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Format.h"
#include "foundation/Locations.h"
#include "foundation/Log.h"

namespace outgoing {

namespace {

// Owns the descriptor it is given and closes it on destruction.
class FileChunks final : public ChunkSource {
public:
    explicit FileChunks(int fd) : m_fd(fd) {}
    ~FileChunks() override { ::close(m_fd); }

    // Keeps reading until the buffer is full or the file ends, so a short count means the end is
    // near and 0 means nothing is left. An error gives nullopt, even if some bytes had already
    // arrived.
    std::optional<std::size_t> read(char* buffer, std::size_t capacity) override
    {
        std::size_t filled = 0;
        while (filled < capacity) {
            ssize_t n = ::read(m_fd, buffer + filled, capacity - filled);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                break;
            filled += static_cast<std::size_t>(n);
        }
        return filled;
    }

private:
    int m_fd;
};

std::string lastComponent(std::string const& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Not derived from std::exception, so writeArchive catches it separately and can tell a zip
// failure from, say, a failed allocation.
struct ArchiveError {
    std::string reason;
};

zip_fileinfo timeStampNow()
{
    // Zeroing leaves dosDate at 0, which makes minizip take the time from tmz_date.
    zip_fileinfo info{};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    // tm_year counts from 1900, so 125 becomes 2025; the month stays zero-based, as minizip
    // expects.
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    return info;
}

// Bit 11 of an entry's general flags marks its name as UTF-8.
constexpr uLong kUtf8NameFlag = 1u << 11;
// The high byte names the host system, 3 for Unix, so that unpackers read the mode bits in
// external_fa.
constexpr uLong kMadeByUnix = 3u << 8;

// Copies one member into a new entry. A note or photo that cannot be opened is left out (false); the record
// must be read whole, and a member whose reading fails part-way fails the archive.
bool addMember(zipFile zf, std::string const& path, ChunkOpener const& open, std::vector<char>& buffer,
               bool required)
{
    std::string name = lastComponent(path);
    auto source = open(path);
    if (!source) {
        if (required)
            throw ArchiveError{fnd::stringWithFormat("Error writing '%@' in the zipfile", name)};
        fnd::log("zip: left out '%@': cannot be opened", path);
        return false;
    }
    struct stat st{};
    // An entry of 4294967295 bytes or more does not fit the classic 32-bit size fields and needs
    // the zip64 form, chosen before any data is written.
    int zip64 = ::stat(path.c_str(), &st) == 0 && st.st_size >= 0xffffffffLL ? 1 : 0;
    zip_fileinfo info = timeStampNow();
    // The Unix mode sits in the upper 16 bits: a regular file, rw-r--r--.
    info.external_fa = 0100644u << 16;
    if (zipOpenNewFileInZip4_64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0,
                                -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix,
                                kUtf8NameFlag, zip64) != ZIP_OK)
        throw ArchiveError{fnd::stringWithFormat("Error opening '%@' in zipfile", name)};
    for (;;) {
        auto got = source->read(buffer.data(), buffer.size());
        if (!got) {
            // A half-copied member cannot stay: the record must arrive whole, a note or photo is left out.
            throw ArchiveError{fnd::stringWithFormat("Error writing '%@' in the zipfile", name)};
        }
        if (*got == 0)
            break;
        if (zipWriteInFileInZip(zf, buffer.data(), static_cast<unsigned>(*got)) != ZIP_OK)
            throw ArchiveError{fnd::stringWithFormat("Error writing '%@' in the zipfile", name)};
    }
    if (zipCloseFileInZip(zf) != ZIP_OK)
        throw ArchiveError{fnd::stringWithFormat("Error closing '%@' in the zipfile", name)};
    return true;
}

}

std::unique_ptr<ChunkSource> openFileChunks(std::string const& path)
{
    // O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK keeps the open from
    // hanging on a FIFO before the type check below rejects it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileChunks>(fd);
}

std::vector<std::string> zipMembers(std::string const& recordPath,
                                    std::optional<std::vector<std::string>> const& linkedToBookmark)
{
    std::vector<std::string> members{recordPath};
    // The list's first element is skipped because recordPath takes its place: {a, b, c} yields the
    // record, b, c. The size check also keeps begin() + 1 valid for an empty list.
    if (linkedToBookmark && linkedToBookmark->size() > 1)
        members.insert(members.end(), linkedToBookmark->begin() + 1, linkedToBookmark->end());
    return members;
}

std::string mailWorkFolder()
{
    std::string folder = fnd::Locations::tmp() + "/Outgoing";
    if (!fnd::FileManager::createPrivateDirectory(folder))
        fnd::log("zip: cannot make '%@'", folder);
    return folder;
}

// The original extension stays: "/x/Memo.mp3" becomes "Memo.mp3.zip" inside the folder.
std::string archivePathFor(std::string const& folder, std::string const& filePath)
{
    return folder + "/" + lastComponent(filePath) + ".zip";
}

ZipOutcome writeArchive(std::string const& archivePath, std::vector<std::string> const& members,
                        ChunkOpener const& open)
{
    std::string temporary = archivePath + ".writing";
    zipFile zf = nullptr;
    // Closes the archive if still open, then removes both paths, so an older archive of the same
    // name does not survive a failed attempt either.
    auto fail = [&](std::string title, std::string reason) {
        if (zf)
            zipClose(zf, nullptr);
        ::unlink(temporary.c_str());
        ::unlink(archivePath.c_str());
        return ZipOutcome{false, std::move(title), std::move(reason)};
    };
    try {
        ::unlink(temporary.c_str());
        zf = zipOpen64(temporary.c_str(), APPEND_STATUS_CREATE);
        if (!zf)
            return fail("Error", fnd::stringWithFormat("Can't open '%@'", archivePath));
        std::vector<char> buffer(kZipChunkSize);
        for (std::size_t i = 0; i < members.size(); ++i) {
            addMember(zf, members[i], open, buffer, i == 0);
        }
        int closed = zipClose(zf, nullptr);
        // Cleared before the check, since zipClose has released the handle and fail would
        // otherwise close it again.
        zf = nullptr;
        if (closed != ZIP_OK || ::rename(temporary.c_str(), archivePath.c_str()) != 0)
            return fail("Error", fnd::stringWithFormat("Error closing '%@'", archivePath));
        return {};
    } catch (ArchiveError const& error) {
        return fail("Error", error.reason);
    } catch (std::exception const& error) {
        return fail("Error2", error.what());
    }
}

ZipWriter::ZipWriter() : m_queue(fnd::DispatchQueue::makeSerial("zip archives")) {}

void ZipWriter::compress(std::string archivePath, std::vector<std::string> members,
                         std::function<void(ZipOutcome const&)> done)
{
    // The block owns its arguments and does not capture the writer; being serial, the queue
    // finishes one archive before starting the next.
    m_queue->async([archivePath = std::move(archivePath), members = std::move(members), done = std::move(done)] {
        ZipOutcome outcome = writeArchive(archivePath, members);
        fnd::DispatchQueue::main().async([outcome, done] { done(outcome); });
    });
}

}
