/*
 * Names, encodes and creates the data files of bookmarks. A free stamp is found by stepping
 * through seconds, but that is only a look ahead: createWithoutReplacing moves a finished
 * temporary into place without replacing, so a name taken in between makes the creation fail and
 * overwrites nothing. encodeNote and decodeNote are inverses for valid text and must change
 * together.
 */
#include "VORNMurmurcase/bookmarks/BookmarkDataFiles.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <unistd.h>

#include "VORNMurmurcase/library/Bookmarks.h"
#include "foundation/DateFormatter.h"
#include "foundation/FileManager.h"
#include "foundation/Path.h"

namespace bm {

namespace {

// The order encodeNote writes, and the one decodeNote assumes when there is no mark.
constexpr bool kLittle = std::endian::native == std::endian::little;

void putUnit(std::string& out, std::uint16_t u, bool little)
{
    char lo = char(u & 0xFF), hi = char(u >> 8);
    if (little) {
        out.push_back(lo);
        out.push_back(hi);
    } else {
        out.push_back(hi);
        out.push_back(lo);
    }
}

bool exists(std::vector<std::string> const& folders, std::string const& name)
{
    for (auto const& folder : folders)
        if (fnd::FileManager::exists(folder + "/" + name))
            return true;
    return false;
}

}

std::string recordBaseName(std::string const& bookmarkFile)
{
    // "Rec1.mp3.bm" and "Rec1.wav.bm" both give "Rec1", so the data files of such records are kept
    // apart by the stamp alone.
    return fnd::path::deletingPathExtension(fnd::path::deletingPathExtension(fnd::path::lastPathComponent(bookmarkFile)));
}

std::string dataFileStamp(fnd::Date date)
{
    return fnd::DateFormatter("yyyyMMddHHmmss").string(date);
}

std::string noteFileName(std::string const& base, std::string const& stamp)
{
    return base + stamp + ".txt";
}

std::string photoFileName(std::string const& base, std::string const& stamp, std::size_t index)
{
    return index == 0 ? base + stamp + ".png" : base + stamp + "_" + std::to_string(index) + ".png";
}

std::string freeDataFileStamp(std::vector<std::string> const& dataFolders, std::string const& base,
                              std::size_t photoCount, fnd::Date date)
{
    // Moves on one second per turn until nothing collides: if the stamp ending in 120059 is taken,
    // 120100 is tried next. The note name is checked even for a photo count of 0.
    for (;; date = date.adding(1)) {
        auto stamp = dataFileStamp(date);
        bool taken = exists(dataFolders, noteFileName(base, stamp));
        for (std::size_t i = 0; !taken && i < photoCount; ++i)
            taken = exists(dataFolders, photoFileName(base, stamp, i));
        if (!taken)
            return stamp;
    }
}

std::string encodeNote(std::string_view utf8)
{
    std::string out;
    putUnit(out, 0xFEFF, kLittle);
    for (wchar_t c : Bookmarks::NSStringToStringW(utf8)) {
        auto cp = std::uint32_t(c);
        // Characters from 0x10000 up take two units. U+1F600 less 0x10000 is 0xF600; its upper
        // bits 0x3D give 0xD83D, its low ten bits 0x200 give 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            putUnit(out, std::uint16_t(0xD800 + (cp >> 10)), kLittle);
            putUnit(out, std::uint16_t(0xDC00 + (cp & 0x3FF)), kLittle);
        } else {
            putUnit(out, std::uint16_t(cp), kLittle);
        }
    }
    return out;
}

std::string decodeNote(std::string_view bytes)
{
    if (bytes.size() % 2 != 0)
        return {};
    bool little = kLittle;
    std::size_t i = 0;
    // Captures `little` by reference, so the mark found below changes how it reads. The bytes go
    // through uint8_t because a signed char would spread its sign bit over the other byte.
    auto unit = [&](std::size_t at) {
        auto a = std::uint8_t(bytes[at]), b = std::uint8_t(bytes[at + 1]);
        return std::uint16_t(little ? (a | (b << 8)) : ((a << 8) | b));
    };
    if (bytes.size() >= 2) {
        auto a = std::uint8_t(bytes[0]), b = std::uint8_t(bytes[1]);
        if (a == 0xFF && b == 0xFE) {
            little = true;
            i = 2;
        } else if (a == 0xFE && b == 0xFF) {
            little = false;
            i = 2;
        }
    }
    std::wstring text;
    for (; i < bytes.size(); i += 2) {
        std::uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00) {
            // The low half sits in bytes i + 2 and i + 3, so both must exist. A high half without
            // its low half rejects the whole note.
            if (i + 3 >= bytes.size())
                return {};
            std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low >= 0xE000)
                return {};
            // Undoes the split in encodeNote: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (u >= 0xDC00 && u < 0xE000) {
            return {};
        }
        text.push_back(wchar_t(u));
    }
    return Bookmarks::StringWToNSString(text);
}

std::string readNote(std::string const& dataFolder, std::string const& name)
{
    // The name is joined to the folder below, so one with a separator could lead out of it.
    if (!fnd::isSafeFileName(name))
        return {};
    auto bytes = fnd::FileManager::readFile(dataFolder + "/" + name);
    return bytes ? decodeNote(*bytes) : std::string();
}

bool createWithoutReplacing(std::string const& path, FileWriter const& write)
{
    // The process id and this counter keep temporary names apart between processes and between
    // threads, even for the same target path.
    static std::atomic<unsigned> counter { 0 };
    auto temporary = fnd::path::deletingLastPathComponent(path) + "/." + fnd::path::lastPathComponent(path) + "."
        + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
    // A writer that fails may have left a partial file, which is removed.
    if (!write(temporary)) {
        if (fnd::FileManager::exists(temporary))
            fnd::FileManager::remove(temporary);
        return false;
    }
    if (fnd::FileManager::move(temporary, path, fnd::Replace::No).ok)
        return true;
    fnd::FileManager::remove(temporary);
    return false;
}

FileWriter bytesWriter(std::string bytes)
{
    // The closure owns the bytes, so the writer can be called after the caller's string is gone,
    // and more than once.
    return [bytes = std::move(bytes)](std::string const& path) {
        return fnd::FileManager::writeAtomically(path, bytes).ok;
    };
}

}
