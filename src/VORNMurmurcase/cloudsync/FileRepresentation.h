#pragma once
#include <cstdint>
#include <string>

// One item of the ubiquity container as one pass of the metadata query saw it: the entry type of the iCloud
// lists. A plain value owned by the list that holds it; read and changed on the thread that holds the list.
class FileRepresentation {
public:
    explicit FileRepresentation(std::string url) : m_url(std::move(url)) {}   // initWithURL:

    std::string const& URL() const { return m_url; }
    std::string nameOfFile() const;   // the last path component

    bool fileDownloaded() const { return m_fileDownloaded; }
    void setFileDownloaded(bool v) { m_fileDownloaded = v; }
    bool fileWasDownloaded() const { return m_fileWasDownloaded; }
    void setFileWasDownloaded(bool v) { m_fileWasDownloaded = v; }
    std::int64_t sizeFile() const { return m_sizeFile; }
    void setSizeFile(std::int64_t v) { m_sizeFile = v; }
    bool isConflict() const { return m_isConflict; }
    void setIsConflict(bool v) { m_isConflict = v; }
    bool wasConflict() const { return m_wasConflict; }
    void setWasConflict(bool v) { m_wasConflict = v; }

private:
    std::string m_url;
    bool m_fileDownloaded = false;
    bool m_fileWasDownloaded = false;
    std::int64_t m_sizeFile = 0;
    bool m_isConflict = false;
    bool m_wasConflict = false;
};
