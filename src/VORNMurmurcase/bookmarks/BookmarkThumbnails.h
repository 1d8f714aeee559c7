#pragma once
#include <cstddef>
#include <list>
#include <map>
#include <string>
#include <tuple>

#include "ui/Geometry.h"
#include "ui/Image.h"

// The bookmarks screen's photo thumbnails: a bookmark's first photo scaled to fill its photo view, kept by the
// data file's name and modification time, so that the rows shown again after the list was reloaded take them
// without reading or scaling the files; a changed file is read again. Holds the most recently used ones only.
// Main thread.
class BookmarkThumbnails {
public:
    static constexpr std::size_t kLimit = 256;

    static BookmarkThumbnails& shared();

    // The photo `folder`/`name` scaled to fill `size` points at `scale`; a null image when the file is missing or
    // cannot be read.
    ui::Image thumbnail(std::string const& folder, std::string const& name, ui::Size size, double scale);
    void clear();
    // How many files were read and scaled since the last clear.
    std::size_t decodes() const { return m_decodes; }

private:
    // path, modification time, file size, width, height, scale
    using Key = std::tuple<std::string, double, double, double, double, double>;
    struct Entry {
        ui::Image image;
        std::list<Key>::iterator use;
    };
    std::map<Key, Entry> m_entries;
    std::list<Key> m_uses;   // most recent first
    std::size_t m_decodes = 0;
};
