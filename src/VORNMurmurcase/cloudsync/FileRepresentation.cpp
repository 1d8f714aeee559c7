/*
 * Works out an item's file name afresh from its stored URL.
 */
#include "VORNMurmurcase/cloudsync/FileRepresentation.h"

#include "foundation/Path.h"

std::string FileRepresentation::nameOfFile() const
{
    return fnd::path::lastPathComponent(m_url);
}
