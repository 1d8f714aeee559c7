#pragma once
#include <SDL.h>

#include <functional>
#include <string>

namespace ui {
class Window;
}

namespace host::detail {

// Turns the SDL window's events into what the phone's app sees: left-button presses, drags and releases as
// touches (window pixels over `scale` make points), the wheel as scrolling and with Ctrl as a pinch, text and keys
// for the first responder, Ctrl+R as turning the device, focus as active and inactive, minimising and restoring as
// background and foreground. Closing and dropped files go to the callbacks. Main thread.
class EventMapper {
public:
    struct Callbacks {
        std::function<void()> quit;
        std::function<void(std::string const& path)> openFile;
        std::function<void()> redraw;   // the window needs drawing whatever changed
    };

    EventMapper(double scale, Callbacks callbacks);
    void setScale(double scale) { m_scale = scale; }
    void handle(SDL_Event const& event, ui::Window* window);

    // The window's life-cycle events, also for the automation channel's background and foreground.
    void focusGained();
    void focusLost();
    void minimized();
    void restored();

private:
    void windowEvent(SDL_WindowEvent const& e);

    double m_scale;
    Callbacks m_callbacks;
    bool m_mouseDown = false;
    bool m_focused = false;
    bool m_minimized = false;
};

}
