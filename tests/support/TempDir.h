#pragma once
#include <string>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::string const& path() const { return m_path; }
    std::string file(std::string const& name) const { return m_path + "/" + name; }
    // Writes `bytes` to `name` (folders created as needed) and answers its path.
    std::string write(std::string const& name, std::string const& bytes) const;

private:
    std::string m_path;
};

std::string readAll(std::string const& path);

}
