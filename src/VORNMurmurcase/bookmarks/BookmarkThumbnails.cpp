/*
 * Serves scaled photos from a map keyed by the file's path, time and size and the requested
 * dimensions, with a list in order of use that decides what is dropped beyond kLimit.
 */
#include "VORNMurmurcase/bookmarks/BookmarkThumbnails.h"

#include "foundation/FileManager.h"
#include "graphics/ImageScaling.h"

BookmarkThumbnails& BookmarkThumbnails::shared()
{
    static BookmarkThumbnails cache;
    return cache;
}

void BookmarkThumbnails::clear()
{
    m_entries.clear();
    m_uses.clear();
    m_decodes = 0;
}

ui::Image BookmarkThumbnails::thumbnail(std::string const& folder, std::string const& name, ui::Size size,
                                        double scale)
{
    std::string const path = folder + "/" + name;
    auto attributes = fnd::FileManager::attributes(path);
    if (!attributes || !attributes->isRegularFile)
        return {};
    Key key { path, attributes->modificationDate.seconds, double(attributes->size), size.width, size.height, scale };
    if (auto it = m_entries.find(key); it != m_entries.end()) {
        m_uses.splice(m_uses.begin(), m_uses, it->second.use);
        return it->second.image;
    }
    ++m_decodes;
    auto scaled = gfx::scaledToFill(path, size, scale);
    // A failed read is stored as a null image too, so the file is not tried again while its key
    // stays the same.
    ui::Image image = scaled ? *scaled : ui::Image {};
    m_uses.push_front(key);
    m_entries.emplace(key, Entry { image, m_uses.begin() });
    while (m_entries.size() > kLimit) {
        // The map entry goes first, because its key is read from the list element that is then
        // removed.
        m_entries.erase(m_uses.back());
        m_uses.pop_back();
    }
    return image;
}
