#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The bookmarks of one record, sorted by position, with the play route (the bookmarks whose segments play one
// after another, in the user's order), read from and written to the record's XML bookmark file. A short-lived
// value: read, change or inspect, save, drop. One thread at a time.
class Bookmarks {
public:
    struct Bookmark {
        Bookmark(std::wstring name, std::int32_t position, std::int32_t route, std::int32_t isDefault);
        Bookmark(std::wstring name, std::int32_t position, std::int32_t route, std::int32_t isDefault,
                 std::wstring textPathFile, std::vector<std::wstring> photoPaths);

        std::wstring name;
        std::int32_t position;       // milliseconds from the record's start
        std::int32_t route;          // -1 outside the play route
        std::int32_t isDefault;      // non-zero: marked as default
        std::wstring textPathFile;   // the note's file name in the data folder; empty when none
        std::vector<std::wstring> photoPaths;   // photo file names in the data folder, in order
    };

    Bookmarks() = default;
    // Reads a bookmark file; a missing or unreadable file gives no bookmarks. The file comes from outside: it is
    // parsed without loading entities or touching the network, and note and photo names that could not be one
    // path component are left out.
    explicit Bookmarks(std::string const& path);
    static Bookmarks fromXml(std::string_view bytes);
    // As the constructor, telling apart a file that is not there from one that is there but cannot be read or is
    // not a bookmark document (both give no bookmarks).
    enum class FileState { Missing, Read, Unreadable };
    static Bookmarks read(std::string const& path, FileState& state);

    // Writes the file atomically (temporary, then rename); answers whether it was written.
    bool save(std::string const& path) const;
    // The file's bytes: the declaration line, then the whole tree on one line.
    std::string toXml() const;

    int size() const { return int(m_bookmarks.size()); }
    Bookmark const& get_bookmark(int index) const { return m_bookmarks[std::size_t(index)]; }
    int get_route_size() const { return int(m_route.size()); }
    Bookmark const& get_route(int slot) const { return m_bookmarks[std::size_t(m_route[std::size_t(slot)])]; }

    // Inserts in position order and answers the index; a bookmark already at `position` is answered unchanged.
    int add(std::int32_t position, std::wstring const& name, bool addToRoute, std::int32_t isDefault);
    int add(std::int32_t position, std::wstring const& name, bool addToRoute, std::int32_t isDefault,
            std::wstring const& textPathFile, std::vector<std::wstring> const& photoPaths);
    // As add, then joins the route right after the route member whose segment holds the position.
    int insert(std::int32_t position, std::wstring const& name);
    int insert(std::int32_t position, std::wstring const& name, std::wstring const& textPathFile,
               std::vector<std::wstring> const& photoPaths);
    // Appends bookmark `index` to the route unless it is a member already.
    void add_to_route(int index);
    // From the route member at `slot` to the next bookmark of any kind, or to `totalLength` for the last one.
    std::int32_t get_route_length(int slot, std::int32_t totalLength) const;

    // UTF-8 to one code point per element and back; text that cannot be converted gives "".
    static std::wstring NSStringToStringW(std::string_view text);
    static std::string StringWToNSString(std::wstring_view text);

private:
    static Bookmarks parse(std::string_view bytes, bool& ok);

    std::vector<Bookmark> m_bookmarks;
    std::vector<std::int32_t> m_route;   // indices into m_bookmarks, in play order
};
