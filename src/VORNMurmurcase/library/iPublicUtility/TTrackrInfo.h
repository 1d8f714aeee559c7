#pragma once
#include <optional>
#include <string>

#include "foundation/Date.h"

// One record of the main screen's record list: the file, where it lies, its size, duration and date, and the marks
// the screens set on it. Composes paths but never touches the disk. Main thread only.
class TTrackrInfo {
public:
    // initWithName:withDirectory:withExtansion:
    TTrackrInfo(std::string name, std::string dir, std::string ext);

    // dir + "/" + name, with dir read by the rule of dir().
    std::string getFileName() const;
    // For many items at once: the folder that stands for every item's own (the iCloud root in iCloud mode), read
    // once, and getFileName() under it written into `out`.
    static std::optional<std::string> folderForAll();
    void fileNameInto(std::string& out, std::optional<std::string> const& folderForAll) const;
    // The path the record has, or would have, in the local root, whatever the library mode.
    std::string getLocalFileName() const;
    // The insert take in the local root ("insert.mp3" when ext is "mp3" or "MP3", else "insert.wav") while the
    // insert mark is set; "" otherwise.
    std::string getInsertFullPath() const;

    std::string const& name() const { return m_name; }
    void setName(std::string v) { m_name = std::move(v); }
    // The iCloud root whenever the setting "isIcloud" is on (the stored folder while no container is offered);
    // otherwise the stored folder.
    std::string dir() const;
    void setDir(std::string v) { m_dir = std::move(v); }
    std::string const& ext() const { return m_ext; }
    void setExt(std::string v) { m_ext = std::move(v); }
    bool RecFlag() const { return m_RecFlag; }
    void setRecFlag(bool v) { m_RecFlag = v; }
    bool isPlaying() const { return m_isPlaying; }
    void setIsPlaying(bool v) { m_isPlaying = v; }
    float duration() const { return m_duration; }   // milliseconds; 0 until measured
    void setDuration(float v) { m_duration = v; }
    float size() const { return m_size; }           // bytes
    void setSize(float v) { m_size = v; }
    fnd::Date creationDate() const { return m_creationDate; }
    void setCreationDate(fnd::Date v) { m_creationDate = v; }
    bool isInsertState() const { return m_isInsertState; }
    void setIsInsertState(bool v) { m_isInsertState = v; }
    bool isConflict() const { return m_isConflict; }
    void setIsConflict(bool v) { m_isConflict = v; }

private:
    std::string m_name;
    std::string m_dir;
    std::string m_ext;
    bool m_RecFlag = false;
    bool m_isPlaying = false;
    float m_duration = 0;
    float m_size = 0;
    fnd::Date m_creationDate;
    bool m_isInsertState = false;
    bool m_isConflict = false;
};
