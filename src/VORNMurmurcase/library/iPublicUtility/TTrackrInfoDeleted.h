#pragma once
#include <string>

#include "foundation/Date.h"

// One record of the bin list: the binned file, its bin folder (root/Deleted/<category>), the category it had, and
// its bookmark file in the bin ("" when none). Main thread only.
class TTrackrInfoDeleted {
public:
    // initWithName:withDirectory:category:bookmarkPath:
    TTrackrInfoDeleted(std::string name, std::string dir, std::string category, std::string bookmarkPath);

    std::string getFileName() const { return m_dir + "/" + m_name; }

    bool isChecked() const { return m_isChecked; }
    void setIsChecked(bool v) { m_isChecked = v; }
    std::string const& name() const { return m_name; }
    void setName(std::string v) { m_name = std::move(v); }
    std::string const& dir() const { return m_dir; }
    void setDir(std::string v) { m_dir = std::move(v); }
    std::string const& category() const { return m_category; }
    void setCategory(std::string v) { m_category = std::move(v); }
    std::string const& bookmarkPath() const { return m_bookmarkPath; }
    void setBookmarkPath(std::string v) { m_bookmarkPath = std::move(v); }
    fnd::Date creationDate() const { return m_creationDate; }
    void setCreationDate(fnd::Date v) { m_creationDate = v; }

private:
    bool m_isChecked = false;
    std::string m_name;
    std::string m_dir;
    std::string m_category;
    std::string m_bookmarkPath;
    fnd::Date m_creationDate;
};
