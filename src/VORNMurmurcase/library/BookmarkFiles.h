#pragma once
#include <string>

// A record's bookmark file kept in step with the record: carried into the record a cut or a trim made, merged
// with a second file of the same record, renamed with the record. The note and photo files stay where they are
// and keep their names; a carried-over or merged bookmark names the same data files as the one it came from.
// Any thread, one call at a time per file; nothing is shown to the person.
namespace lib {

enum class RecordEdit { Trim = 0, Cut = 1 };

// Copies the source record's bookmark file to the new record's bookmark file (never over an existing one) and
// keeps there the bookmarks the edit leaves, at their new positions: a cut keeps 1 <= p < start as it is and
// moves p > stop back by the cut's length; a trim keeps start <= p <= stop, moved back by start. Positions are
// compared and shifted as floats (ms) and truncated toward zero; the kept route follows position order. Answers
// whether the new file was written: false when the source is missing, the copy failed (the existing
// destination is left as it was) or the save failed.
bool transitionBookmarks(std::string const& sourceBookmarkFile, std::string const& newBookmarkFile, float startMs,
                         float stopMs, RecordEdit edit);

// Adds every bookmark of file B, in position order, to file A: a position A already holds keeps A's bookmark,
// added ones are never the default one, and B's route bookmarks join A's route after A's own. A missing file
// reads as no bookmarks. A file A that exists but cannot be read is left as it is (false); otherwise answers
// whether A was written.
bool mergeBookmarkFiles(std::string const& bookmarkFileA, std::string const& bookmarkFileB);

// Moves the bookmark file within its folder to `newRecordName` + ".bm" when it exists; never over an existing
// file, and only for a name that can be one path component. Answers whether it moved.
bool moveBookmarkFile(std::string const& oldBookmarkFile, std::string const& newRecordName);

enum class DropboxMove { No, Yes };
// moveBookmarkFile, then, when asked, the move succeeded and a Dropbox client is signed in, asks it to move
// "/Bookmarks/<old file name>" to "/Bookmarks/<newRecordName>.bm" (not awaited).
bool renameBookmarkFile(std::string const& oldBookmarkFile, std::string const& newRecordName, DropboxMove dropbox);

}
