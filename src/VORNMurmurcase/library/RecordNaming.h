#pragma once
#include <string>
#include <vector>

#include "VORNMurmurcase/library/LibraryState.h"

// Names for new record files: the name template with its date tokens, and the unique path, tested against the
// library folder and the bin (a candidate clashes with an entry that, without its extension, is the same name).
// Operations of the main screen controller; main thread.
namespace lib {

enum class NameError {
    None,
    NoFolder,     // the library folder is not set (a new recording shows an alert with "Ok")
    NoFreeName,   // every counter up to 9999 is taken
    UnsafeName,   // the name could not be one path component
};

struct ValidName {
    std::string path;   // full path of the new record
    NameError error = NameError::None;
    explicit operator bool() const { return error == NameError::None; }
};

// The template with its tokens replaced by the current date and time (no counter, no extension). A "/" or NUL
// the template holds becomes "-", so the name stays one path component.
std::string getValidNameByTemplate(std::string const& templateText);
// Whether the template holds the minutes or the seconds token.
bool isDateFormat(std::string const& templateText);

// A new recording: the base name, then the counter from 1 (countFirst) or the bare name first; ".wav" for the
// recording format 2, ".mp3" otherwise. Stores the path as strRecordingPathName.
ValidName getValidTemplate(LibraryState& state, std::string const& baseName, bool countFirstNumber, int eRecFormat);
// Edits: ".wav" when `extension` is "wav" in any letter case, else ".mp3". getValidTemplate2 counts from 1;
// 3 and 4 try the bare name first. 2 and 3 store the path as strRecordingPathName.
ValidName getValidTemplate2(LibraryState& state, std::string const& baseName, std::string const& extension);
ValidName getValidTemplate3(LibraryState& state, std::string const& baseName, std::string const& extension);
ValidName getValidTemplate4(LibraryState const& state, std::string const& baseName, std::string const& extension);
// The numbering of getValidTemplate2 (FromOne) or of 3 and 4 (BareFirst) for an edit's result, storing nothing:
// an edit may run while a recording holds strRecordingPathName. The base names in `reserved` (results of edits
// still running) count as taken.
enum class EditNumbering { FromOne, BareFirst };
ValidName getValidEditName(LibraryState const& state, std::string const& baseName, std::string const& extension,
                           EditNumbering numbering, std::vector<std::string> const& reserved = {});

// The entries a new name is tested against: the library folder (one level, folders included), the records of the
// bin and, in iCloud mode, the iCloud record list.
std::vector<std::string> takenNames(LibraryState const& state);

}
