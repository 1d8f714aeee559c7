#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace svc {

// Keeps the desktop's screen saver away while the app asks for it, through org.freedesktop.ScreenSaver's Inhibit
// and UnInhibit on the session bus. Without a session bus, or without that service, nothing happens. Main thread;
// each call waits for the bus's answer for at most a short time.
class ScreenSaverInhibitor {
public:
    explicit ScreenSaverInhibitor(std::string applicationName);
    ~ScreenSaverInhibitor();   // a held inhibition is given back
    ScreenSaverInhibitor(ScreenSaverInhibitor const&) = delete;
    ScreenSaverInhibitor& operator=(ScreenSaverInhibitor const&) = delete;

    void setInhibited(bool on);
    bool isInhibited() const { return m_cookie != 0; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_name;
    std::uint32_t m_cookie = 0;
};

}
