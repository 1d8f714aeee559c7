#pragma once
#include <fstream>
#include <string>

namespace benchsupport {

// A line of /proc/self/status in MiB.
inline double statusMiB(std::string const& field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(field.size())) / 1024.0;
    return 0;
}

// How far this process's resident memory rises above its size at the start, over the stretch of work that follows:
// the kernel's high-water mark, reset at the start.
class PeakGrowth {
public:
    PeakGrowth()
    {
        std::ofstream("/proc/self/clear_refs") << "5";
        m_start = statusMiB("VmRSS:");
    }
    double mib() const { return statusMiB("VmHWM:") - m_start; }

private:
    double m_start = 0;
};

}
