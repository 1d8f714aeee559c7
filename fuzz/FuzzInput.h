#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Helpers shared by the fuzz targets: a private folder for the files a target hands to code that reads paths,
// and a reader that takes small parameters off the front of an input.
namespace fuzz {

// A folder made once per process under $TMPDIR (or /tmp), removed at exit.
std::string const& scratchFolder();
// Writes the bytes to `name` in the scratch folder and answers its path.
std::string writeScratch(char const* name, std::uint8_t const* data, std::size_t size);

// Takes fixed-size values from the front of the input; what is left is the payload.
class Input {
public:
    Input(std::uint8_t const* data, std::size_t size) : m_data(data), m_size(size) {}
    template <typename T> T take()
    {
        T v {};
        if (m_size >= sizeof(T)) {
            std::memcpy(&v, m_data, sizeof(T));
            m_data += sizeof(T);
            m_size -= sizeof(T);
        }
        return v;
    }
    std::uint8_t const* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    std::uint8_t const* m_data;
    std::size_t m_size;
};

}
