/*
 * Fills a bin-list record by moving in its four texts and stamps it with the time of its
 * construction.
 */
#include "VORNMurmurcase/library/iPublicUtility/TTrackrInfoDeleted.h"

TTrackrInfoDeleted::TTrackrInfoDeleted(std::string name, std::string dir, std::string category,
                                       std::string bookmarkPath)
    : m_name(std::move(name)), m_dir(std::move(dir)), m_category(std::move(category)),
      m_bookmarkPath(std::move(bookmarkPath)), m_creationDate(fnd::Date::now())
{
}
