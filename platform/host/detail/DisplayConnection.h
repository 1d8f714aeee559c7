#pragma once

struct SDL_Window;

namespace host::detail {

// The window system's connection under an SDL window, so that the host can sleep on it instead of asking SDL
// (which reads the connection each time) on every turn of the run loop. Main thread.
class DisplayConnection {
public:
    explicit DisplayConnection(SDL_Window* window);
    // The connection's descriptor, -1 when the window system is not one we know (then ask SDL each turn).
    int fd() const { return m_fd; }
    // Whether the client library holds events it already read (a frame's reply brings them along), which a
    // wait on the descriptor would not see.
    bool hasQueuedEvents() const;
    // The X display (an Xlib Display*) and window, when the window is on X11; null and 0 otherwise.
    void* x11Display() const { return m_x11; }
    unsigned long x11Window() const { return m_x11Window; }

private:
    int m_fd = -1;
    void* m_x11 = nullptr;   // the X display, when the window is on X11
    unsigned long m_x11Window = 0;
};

}
