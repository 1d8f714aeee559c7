/*
 * Keeps a record's bookmarks in two linked vectors: the bookmarks sorted by position, and the
 * route as indexes into them. A bookmark's route is -1 exactly when no route entry points at it,
 * and an insertion has to shift the indexes behind it. Parsing numbers the route in document order
 * and sorts afterwards; writing puts the route bookmarks first, in route order, so that order
 * survives a round trip without being stored as a number. Text is held as wide strings and
 * converted from and to strict UTF-8 at the file's edge.
 */
#include "VORNMurmurcase/library/Bookmarks.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "foundation/FileManager.h"
#include "foundation/Path.h"

namespace {

void initParser()
{
    // Bookmark files may be parsed on several threads; call_once makes the others wait until the
    // first has finished the set-up.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Frees the whole tree, so node pointers taken from a Doc must not outlive it.
struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

xmlChar const* X(char const* s)
{
    return reinterpret_cast<xmlChar const*>(s);
}

// The text of a node list: its text nodes joined. Entity references other than the predefined ones, which the
// parser has already replaced, are not expanded: a bookmark file has no use for them, and expanding them would let
// a small file grow without bound.
std::string textOf(xmlNode* first)
{
    std::string out;
    for (xmlNode* n = first; n; n = n->next)
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content)
            out += reinterpret_cast<char const*>(n->content);
    return out;
}

// The value of an attribute without a namespace; "" when absent.
std::string attribute(xmlNode* node, char const* name)
{
    for (xmlAttr* a = node->properties; a; a = a->next)
        if (!a->ns && xmlStrcmp(a->name, X(name)) == 0)
            return textOf(a->children);
    return {};
}

// A decimal integer: leading white space and one sign, digits up to the first other character, clamped to the
// 32-bit range; no digits give 0.
std::int32_t number(std::string const& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Clamping at each digit keeps the product far below the limit of long long, however many
        // digits follow. The cap is one above INT_MAX so that -2147483648 can still be reached:
        // "-9999999999" gives that, "9999999999" gives 2147483647.
        v = v * 10 + (text[i] - '0');
        if (v > 1LL + INT_MAX)
            v = 1LL + INT_MAX;
    }
    if (negative)
        v = -v;
    return std::int32_t(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// True when, after white space, one sign and leading zeros, the text begins with Y, y, T, t or a digit 1 to 9.
bool truth(std::string const& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    if (i == text.size())
        return false;
    // The first character decides, so "true" and "false" as toXml writes them read back correctly,
    // and "007" counts as true.
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// A note or photo name read from a file becomes a path component below the data folder.
std::wstring safeDataName(std::string const& utf8)
{
    // An unsafe name, such as one with a path separator, becomes empty: the bookmark then has no
    // note, or the photo is skipped.
    return fnd::isSafeFileName(utf8) ? Bookmarks::NSStringToStringW(utf8) : std::wstring();
}

// XML 1.0 cannot hold most control characters, nor U+FFFE and U+FFFF; written, they would make the whole file
// unreadable, so they are left out.
std::string xmlText(std::wstring_view text)
{
    std::wstring kept;
    kept.reserve(text.size());
    for (wchar_t c : text) {
        auto cp = std::uint32_t(c);
        if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF)
            continue;
        kept.push_back(c);
    }
    // A character without a UTF-8 form, such as a lone surrogate, empties the whole text here
    // instead of being left out.
    return Bookmarks::StringWToNSString(kept);
}

}

Bookmarks::Bookmark::Bookmark(std::wstring name, std::int32_t position, std::int32_t route, std::int32_t isDefault)
    : name(std::move(name)), position(position), route(route), isDefault(isDefault)
{
}

Bookmarks::Bookmark::Bookmark(std::wstring name, std::int32_t position, std::int32_t route, std::int32_t isDefault,
                              std::wstring textPathFile, std::vector<std::wstring> photoPaths)
    : name(std::move(name)), position(position), route(route), isDefault(isDefault),
      textPathFile(std::move(textPathFile)), photoPaths(std::move(photoPaths))
{
}

// A missing, unreadable or malformed file leaves the object empty without a word; `read` tells
// these cases apart.
Bookmarks::Bookmarks(std::string const& path)
{
    if (auto bytes = fnd::FileManager::readFile(path))
        *this = fromXml(*bytes);
}

Bookmarks Bookmarks::read(std::string const& path, FileState& state)
{
    if (!fnd::FileManager::exists(path)) {
        state = FileState::Missing;
        return {};
    }
    auto bytes = fnd::FileManager::readFile(path);
    bool ok = false;
    // Without bytes `ok` stays false, so a file that exists but cannot be read is reported like
    // one that does not parse.
    auto result = bytes ? parse(*bytes, ok) : Bookmarks();
    state = ok ? FileState::Read : FileState::Unreadable;
    return result;
}

Bookmarks Bookmarks::fromXml(std::string_view bytes)
{
    bool ok = false;
    return parse(bytes, ok);
}

// Sets `ok` as soon as there is a root element, so a document without a single usable bookmark
// still counts as read.
Bookmarks Bookmarks::parse(std::string_view bytes, bool& ok)
{
    Bookmarks result;
    ok = false;
    if (bytes.empty() || bytes.size() > std::size_t(INT_MAX))
        return result;
    initParser();
    // No entity substitution, no DTD loading, no network: the file may come from another device or service.
    Doc doc(xmlReadMemory(bytes.data(), int(bytes.size()), nullptr, nullptr,
                          XML_PARSE_NOCDATA | XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_COMPACT | XML_PARSE_NOERROR
                              | XML_PARSE_NOWARNING));
    if (!doc)
        return result;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root)
        return result;
    ok = true;
    std::int32_t routeCounter = 0;
    for (xmlNode* node = root->children; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE || xmlStrcmp(node->name, X("Bookmark")) != 0)
            continue;
        int attributes = 0;
        for (xmlAttr* a = node->properties; a; a = a->next)
            ++attributes;
        // Four attributes are the form without data files, five the form with a textPathFile. Only
        // the number is checked; a missing Name or Position reads as "" or 0.
        if (attributes != 4 && attributes != 5)
            continue;
        Bookmark b(NSStringToStringW(attribute(node, "Name")), number(attribute(node, "Position")), -1,
                   truth(attribute(node, "IsDefault")) ? 1 : 0);
        if (attributes == 5) {
            b.textPathFile = safeDataName(attribute(node, "textPathFile"));
            // The first child is taken as the photo list whatever its name, so toXml must write
            // PhotoPaths first. XML_PARSE_NOBLANKS keeps indentation from taking that place.
            if (xmlNode* photos = node->children) {
                for (xmlNode* p = photos->children; p; p = p->next) {
                    if (p->type != XML_ELEMENT_NODE)
                        continue;
                    auto name = safeDataName(textOf(p->children));
                    if (!name.empty())
                        b.photoPaths.push_back(std::move(name));
                }
            }
        }
        // Numbers the route in document order, which is lost once the list is sorted below.
        if (truth(attribute(node, "Play")))
            b.route = routeCounter++;
        result.m_bookmarks.push_back(std::move(b));
    }
    // The binary search in `add` needs this order. Being stable, the sort leaves bookmarks of
    // equal position in file order.
    std::stable_sort(result.m_bookmarks.begin(), result.m_bookmarks.end(),
                     [](Bookmark const& a, Bookmark const& b) { return a.position < b.position; });
    // Indexes are collected only now, since sorting would have made earlier ones wrong. With 5000
    // and 1000 in the route in that file order, and 3000 outside it, the list becomes 1000, 3000,
    // 5000 and the route {0, 2}, which the next sort turns into {2, 0}.
    for (std::size_t i = 0; i < result.m_bookmarks.size(); ++i)
        if (result.m_bookmarks[i].route != -1)
            result.m_route.push_back(std::int32_t(i));
    std::sort(result.m_route.begin(), result.m_route.end(), [&](std::int32_t a, std::int32_t b) {
        return result.m_bookmarks[std::size_t(a)].route < result.m_bookmarks[std::size_t(b)].route;
    });
    return result;
}

// Writes five attributes even when there is no note, so that `parse` also looks for the photos.
std::string Bookmarks::toXml() const
{
    initParser();
    Doc doc(xmlNewDoc(X("1.0")));
    xmlNode* root = xmlNewNode(nullptr, X("Bookmarks"));
    xmlDocSetRootElement(doc.get(), root);
    auto write = [&](Bookmark const& b, bool inRoute) {
        xmlNode* node = xmlNewChild(root, nullptr, X("Bookmark"), nullptr);
        xmlNewProp(node, X("Name"), X(xmlText(b.name).c_str()));
        xmlNewProp(node, X("Position"), X(std::to_string(b.position).c_str()));
        xmlNewProp(node, X("Play"), X(inRoute ? "true" : "false"));
        xmlNewProp(node, X("IsDefault"), X(b.isDefault ? "true" : "false"));
        xmlNewProp(node, X("textPathFile"), X(xmlText(b.textPathFile).c_str()));
        xmlNode* photos = xmlNewChild(node, nullptr, X("PhotoPaths"), nullptr);
        // xmlNewTextChild takes plain text and escapes it; xmlNewChild would read an "&" in a name
        // as the start of an entity.
        for (auto const& photo : b.photoPaths)
            xmlNewTextChild(photos, nullptr, X("PhotoPath"), X(xmlText(photo).c_str()));
    };
    // The order of these elements is the only record of the route's order.
    for (auto index : m_route)
        write(m_bookmarks[std::size_t(index)], true);
    // Relies on route being -1 for each bookmark outside m_route; if the two disagreed, a bookmark
    // would be written twice or not at all.
    for (auto const& b : m_bookmarks)
        if (b.route == -1)
            write(b, false);
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc.get(), &mem, &size);
    // libxml2 allocates the buffer and the caller frees it. Without a buffer the result is empty,
    // which `save` treats as a failure.
    std::string out(reinterpret_cast<char const*>(mem), mem ? std::size_t(size) : 0);
    xmlFree(mem);
    return out;
}

bool Bookmarks::save(std::string const& path) const
{
    auto bytes = toXml();
    // An empty result is not written, so the file at `path` is left as it was.
    return !bytes.empty() && fnd::FileManager::writeAtomically(path, bytes).ok;
}

int Bookmarks::add(std::int32_t position, std::wstring const& name, bool addToRoute, std::int32_t isDefault)
{
    return add(position, name, addToRoute, isDefault, {}, {});
}

int Bookmarks::add(std::int32_t position, std::wstring const& name, bool addToRoute, std::int32_t isDefault,
                   std::wstring const& textPathFile, std::vector<std::wstring> const& photoPaths)
{
    auto it = std::lower_bound(m_bookmarks.begin(), m_bookmarks.end(), position,
                               [](Bookmark const& b, std::int32_t p) { return b.position < p; });
    auto index = std::int32_t(it - m_bookmarks.begin());
    // A taken position keeps its bookmark unchanged: name, note, photos and addToRoute of the new
    // one are ignored, and the caller gets the existing index.
    if (it != m_bookmarks.end() && it->position == position)
        return index;
    m_bookmarks.insert(it, Bookmark(name, position, -1, isDefault, textPathFile, photoPaths));
    // The bookmarks from `index` on have moved up by one: an insertion at 1 turns the route {0, 2}
    // into {0, 3}. This has to come before add_to_route, or the new entry would be shifted as
    // well.
    for (auto& r : m_route)
        if (r >= index)
            ++r;
    if (addToRoute)
        add_to_route(index);
    return index;
}

int Bookmarks::insert(std::int32_t position, std::wstring const& name)
{
    return insert(position, name, {}, {});
}

int Bookmarks::insert(std::int32_t position, std::wstring const& name, std::wstring const& textPathFile,
                      std::vector<std::wstring> const& photoPaths)
{
    // `k` may be a bookmark that was already there. If it is in the route it stays in its slot; if
    // not, it may join below.
    int k = add(position, name, false, 0, textPathFile, photoPaths);
    if (m_bookmarks[std::size_t(k)].route != -1 || m_route.empty())
        return k;
    for (std::size_t s = 0; s < m_route.size(); ++s) {
        auto b = m_route[s];
        auto const& member = m_bookmarks[std::size_t(b)];
        if (member.position >= position)
            continue;
        bool last = std::size_t(b) + 1 == m_bookmarks.size();
        // The new bookmark is already in the list, so this holds when it directly follows the
        // route member. With 1000 in the route, an insertion at 3000 gives 1000 + 2000 >= 3000 and
        // joins right after it; with a bookmark at 2000 outside the route between them, 1000 +
        // 1000 falls short and the new one stays out.
        if (last || std::int64_t(member.position) + get_route_length(int(s), 0) >= position) {
            m_route.insert(m_route.begin() + std::ptrdiff_t(s) + 1, k);
            m_bookmarks[std::size_t(k)].route = std::int32_t(s) + 1;
            break;
        }
    }
    return k;
}

void Bookmarks::add_to_route(int index)
{
    auto& b = m_bookmarks[std::size_t(index)];
    // Asking twice is harmless: a member keeps its slot. `index` itself is not checked and must
    // lie within the list.
    if (b.route != -1)
        return;
    b.route = std::int32_t(m_route.size());
    m_route.push_back(index);
}

// A stretch runs to the next bookmark of the whole list, in the route or not, and for the last one
// to totalLength. With bookmarks at 1000 and 4000 and a total of 10000, the stretches are 3000 and
// 6000.
std::int32_t Bookmarks::get_route_length(int slot, std::int32_t totalLength) const
{
    auto b = std::size_t(m_route[std::size_t(slot)]);
    if (b + 1 < m_bookmarks.size())
        return m_bookmarks[b + 1].position - m_bookmarks[b].position;
    return totalLength - m_bookmarks[b].position;
}

// Decodes strictly: one bad byte makes the whole result empty, not just shorter. The bytes E2 82
// AC start with 2, then give 0x82 and at last 0x20AC.
std::wstring Bookmarks::NSStringToStringW(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if (c >= 0xC2 && c < 0xE0) {
            cp = c & 0x1F;
            extra = 1;
        } else if (c >= 0xE0 && c < 0xF0) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xF0 && c < 0xF5) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return {};
        }
        // The last continuation byte lies at i + extra, which must still be inside the text.
        if (extra > 0 && i + std::size_t(extra) >= text.size())
            return {};
        for (int k = 1; k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(text[i + std::size_t(k)]);
            if ((cc & 0xC0) != 0x80)
                return {};
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects values spelled with more bytes than needed, such as E0 80 80 for 0, and
        // surrogates. Two-byte forms need no test, as lead bytes C0 and C1 were refused above.
        bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return {};
        // Each code point takes one element, so values above U+FFFF need a 32-bit wchar_t.
        out.push_back(wchar_t(cp));
        i += std::size_t(extra) + 1;
    }
    return out;
}

std::string Bookmarks::StringWToNSString(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        auto cp = std::uint32_t(c);
        // As in the other direction, one character without a valid encoding empties the whole
        // result.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return {};
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            // The lead byte takes the bits above the low six: U+00E9 gives C3 A9.
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            // U+1F600 gives F0 9F 98 80.
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}
