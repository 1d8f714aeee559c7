/*
 * Makes a scratch folder with a unique name for a test, fills it and deletes it, and reads files
 * back as raw bytes.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "foundation/FileManager.h"
#include "foundation/Path.h"

namespace testing_support {

TempDir::TempDir()
{
    char const* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so afterwards this
    // string holds the real path.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/murmurcase-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    fnd::FileManager::remove(m_path);
}

std::string TempDir::write(std::string const& name, std::string const& bytes) const
{
    auto p = file(name);
    fnd::FileManager::createDirectory(fnd::path::deletingLastPathComponent(p));
    // Closed as the function returns, so the caller finds the whole file.
    std::ofstream out(p, std::ios::binary);
    out << bytes;
    return p;
}

std::string readAll(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}
