#pragma once
#include <optional>
#include <string>
#include <vector>

// Where the library lives: the local root (the app's documents folder) and the iCloud root (the "Documents"
// folder of the ubiquity container), paths below either, a record's bookmark file, and the local listings that
// naming and the moves into iCloud need. These are class operations of the main screen controller; they touch no
// controller state. Paths are plain file-system paths. Any thread.
struct LibraryLocations {
    // The iCloud root, or nullopt while no container is offered. Once found it is kept for the life of the process.
    static std::optional<std::string> getRootiCloudURL();
    // The local root, looked up once.
    static std::string getRootLocalURL();

    // The root with `path` appended ("" gives the root; a leading "/" is allowed).
    static std::optional<std::string> getDocURL(std::string const& path);
    static std::string getLocalDocURL(std::string const& path);
    // Bookmarks/<name>.bm below the root.
    static std::optional<std::string> getBookmarksURL(std::string const& recordName);
    static std::string getLocalBookmarksURL(std::string const& recordName);

    // Names only, in the order the folder lists them; a folder that cannot be listed gives an empty list.
    // Records directly in the local root (extension mp3, wav, MP3 or WAV).
    static std::vector<std::string> getLocalArrayAudioFiles();
    // Notes and photos (txt, png, TXT, PNG) in the local Bookmarks/Data and Deleted/Bookmarks/Data folders.
    static std::vector<std::string> getLocalDataFiles();
    static std::vector<std::string> getLocalDeletedDataFiles();
    // Records (extension exactly mp3 or wav) anywhere below the local Deleted folder: their names, or their
    // paths relative to Deleted ("Work/Rec1.mp3"). A name appears once for each bin folder that holds it.
    static std::vector<std::string> getDeletedLocalArray();
    static std::vector<std::string> getDeletedLocalFullArray();

    // Tests: forget both roots, so that the next calls look them up in the current sandbox.
    static void resetForTesting();
};
