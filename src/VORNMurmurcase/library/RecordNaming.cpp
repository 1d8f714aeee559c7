/*
 * Turns a user's name template into a date-stamped base name and finds a free file path for a
 * record. getValidNameByTemplate rewrites the template's tokens into a date pattern and formats
 * the current time with it. The getValid functions pass a base name to uniquePath, which tries
 * counters against takenNames, the names in the folder, the bin and the iCloud list. They differ
 * in the first counter, the extension and whether the result is stored as the recording path. No
 * file is created here, so a name stays free until the caller writes one.
 */
#include "VORNMurmurcase/library/RecordNaming.h"

#include <array>

#include "VORNMurmurcase/library/Categories.h"
#include "VORNMurmurcase/library/detail/NameKeys.h"
#include "foundation/Date.h"
#include "foundation/DateFormatter.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"

namespace lib {

namespace {

constexpr int kLastCounter = 9999;

// In the order the template is rewritten and the pieces are read: year, month, day, hour, minutes, seconds.
constexpr std::array<char const*, 6> kTokenKeys { "yearFormat", "monthFormat", "dayFormat",
                                                  "hourFormat", "minutesFormat", "secondsFormat" };
// Entry i must be the pattern for token i above, because both arrays are read with the same index.
constexpr std::array<char const*, 6> kPatternKeys { "yearFormatIOS", "monthFormatIOS", "dayFormatIOS",
                                                    "hourFormatIOS", "minutesFormatIOS", "secondsFormatIOS" };

void replaceAll(std::string& text, std::string const& from, std::string const& to)
{
    // An empty search text is found at every position, so the loop might not end.
    if (from.empty())
        return;
    // The search resumes after the inserted text. Replacing "%M" with "%MM" would otherwise find
    // its own output again and grow without end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool startsWith(std::string const& s, std::string const& prefix)
{
    // An empty prefix is refused, since it would match every piece and hide the patterns after it.
    return !prefix.empty() && s.compare(0, prefix.size(), prefix) == 0;
}

// A run of the date pattern: a field pattern as it is, or literal text.
struct Segment {
    bool literal;
    std::string text;
};

void appendLiteral(std::vector<Segment>& segments, std::string const& text)
{
    // An empty literal would be written as two apostrophes, which a date pattern reads as one real
    // apostrophe.
    if (text.empty())
        return;
    // Neighbouring literals are merged for the same reason: 'a' followed by 'b' would be written
    // 'a''b' and come out as a'b.
    if (!segments.empty() && segments.back().literal)
        segments.back().text += text;
    else
        segments.push_back({ true, text });
}

// Literal text goes between apostrophes, an apostrophe inside it doubled, so that "John's" stays whole.
std::string datePattern(std::vector<Segment> const& segments)
{
    std::string out;
    for (auto const& s : segments) {
        if (!s.literal) {
            out += s.text;
            continue;
        }
        out += '\'';
        for (char c : s.text) {
            out += c;
            if (c == '\'')
                out += '\'';
        }
        out += '\'';
    }
    return out;
}

// Takes the extension without its dot, in any letter case; everything other than wav becomes .mp3.
std::string extensionForEdit(std::string const& extension)
{
    return fnd::Locale::caseInsensitiveCompare(extension, "wav") == 0 ? ".wav" : ".mp3";
}

// Tries base + counter for counter = first .. 9999 (0 stands for the bare base name); the names in `reserved`
// (without extension) count as taken.
ValidName uniquePath(LibraryState const& state, std::string const& baseName, int first, std::string const& ext,
                     std::vector<std::string> const& reserved = {})
{
    if (state.strFolderName.empty())
        return { {}, NameError::NoFolder };
    if (!fnd::isSafeFileName(baseName + ext))
        return { {}, NameError::UnsafeName };
    // Names are compared without extensions, so Rec1.wav also blocks Rec1.mp3. Reserved names
    // cover those a caller has already chosen but not yet written to disk.
    detail::NameIndex<bool> taken;
    for (auto const& e : takenNames(state))
        taken.insert(fnd::path::deletingPathExtension(e), true);
    for (auto const& r : reserved)
        taken.insert(r, true);
    // With Rec and Rec1 taken, starting at 0 gives Rec2. Starting at 1 skips the bare name, so an
    // empty library gives Rec1. After 9999 the search ends with NoFreeName.
    for (int c = first; c <= kLastCounter; ++c) {
        auto candidate = c == 0 ? baseName : baseName + std::to_string(c);
        if (taken.empty() || !taken.find(candidate))
            return { fnd::path::appendingPathComponent(state.strFolderName, candidate + ext), NameError::None };
    }
    return { {}, NameError::NoFreeName };
}

}

std::string getValidNameByTemplate(std::string const& templateText)
{
    auto delimiter = fnd::localized("delimiter");
    std::array<std::string, 6> bare;
    std::string text = templateText;
    for (std::size_t i = 0; i < kTokenKeys.size(); ++i) {
        bare[i] = fnd::localized(kPatternKeys[i]);
        // The delimiter is put back before each pattern so that the split below can still find the
        // fields. If the year token were %Y with the pattern yyyy, "Memo %Y a" would become "Memo
        // %yyyy a", then the pieces "Memo " and "yyyy a", and finally 'Memo 'yyyy' a'.
        replaceAll(text, delimiter + fnd::localized(kTokenKeys[i]), delimiter + bare[i]);
    }

    std::vector<Segment> segments;
    std::size_t start = 0;
    bool firstPiece = true;
    for (;;) {
        auto cut = text.find('%', start);
        auto piece = text.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        // Text before the first "%" follows no delimiter, so it is literal even if it happens to
        // begin like a pattern.
        if (firstPiece) {
            appendLiteral(segments, piece);
            firstPiece = false;
        } else {
            // A token leaves its pattern at the start of its piece; any other "%" stays literal text.
            auto const* pattern = static_cast<std::string const*>(nullptr);
            for (auto const& p : bare)
                if (startsWith(piece, p)) {
                    pattern = &p;
                    break;
                }
            if (pattern) {
                segments.push_back({ false, *pattern });
                appendLiteral(segments, piece.substr(pattern->size()));
            } else {
                appendLiteral(segments, "%" + piece);
            }
        }
        if (cut == std::string::npos)
            break;
        // For a "%" at the very end, start equals the length; substr then returns an empty piece,
        // and "50%" keeps its sign.
        start = cut + 1;
    }

    auto pattern = datePattern(segments);
    std::string name = pattern.empty() ? std::string() : fnd::DateFormatter(pattern).string(fnd::Date::now());
    std::string safe;
    // A slash, from a pattern such as dd/MM or from the user's text, would split the name into
    // folders, so 12/05 becomes 12-05. Null characters are dropped.
    for (char c : name) {
        if (c == '/')
            safe += '-';
        else if (c != '\0')
            safe += c;
    }
    return safe;
}

bool isDateFormat(std::string const& templateText)
{
    // Looks for the tokens as the user typed them, so it needs the template before it is
    // rewritten. A template with just day or hour tokens gives false.
    auto delimiter = fnd::localized("delimiter");
    return templateText.find(delimiter + fnd::localized("minutesFormat")) != std::string::npos
        || templateText.find(delimiter + fnd::localized("secondsFormat")) != std::string::npos;
}

std::vector<std::string> takenNames(LibraryState const& state)
{
    std::vector<std::string> names;
    if (state.isIcloud && state.iCloudFiles) {
        for (auto const& f : *state.iCloudFiles)
            names.push_back(f.nameOfFile());
    }
    // An unset folder is not listed at all. The listing also includes subfolders, so a name such
    // as Bookmarks counts as taken, and duplicates between the sources are kept.
    auto folder = state.strFolderName.empty() ? std::nullopt
                                              : fnd::FileManager::contentsOfDirectory(state.strFolderName);
    auto deleted = getDeletedArray(state);
    if (folder)
        names.insert(names.end(), std::make_move_iterator(folder->begin()), std::make_move_iterator(folder->end()));
    names.insert(names.end(), std::make_move_iterator(deleted.begin()), std::make_move_iterator(deleted.end()));
    return names;
}

ValidName getValidTemplate(LibraryState& state, std::string const& baseName, bool countFirstNumber, int eRecFormat)
{
    auto result = uniquePath(state, baseName, countFirstNumber ? 1 : 0, eRecFormat == 2 ? ".wav" : ".mp3");
    // The stored path changes only on success, so after a failure the state still holds the
    // previous one.
    if (result)
        state.strRecordingPathName = result.path;
    return result;
}

ValidName getValidTemplate2(LibraryState& state, std::string const& baseName, std::string const& extension)
{
    auto result = uniquePath(state, baseName, 1, extensionForEdit(extension));
    if (result)
        state.strRecordingPathName = result.path;
    return result;
}

ValidName getValidTemplate3(LibraryState& state, std::string const& baseName, std::string const& extension)
{
    auto result = uniquePath(state, baseName, 0, extensionForEdit(extension));
    if (result)
        state.strRecordingPathName = result.path;
    return result;
}

// Searches as getValidTemplate3 does but takes the state as const, so the recording path stays as
// it was.
ValidName getValidTemplate4(LibraryState const& state, std::string const& baseName, std::string const& extension)
{
    return uniquePath(state, baseName, 0, extensionForEdit(extension));
}

ValidName getValidEditName(LibraryState const& state, std::string const& baseName, std::string const& extension,
                           EditNumbering numbering, std::vector<std::string> const& reserved)
{
    return uniquePath(state, baseName, numbering == EditNumbering::FromOne ? 1 : 0, extensionForEdit(extension),
                      reserved);
}

}
