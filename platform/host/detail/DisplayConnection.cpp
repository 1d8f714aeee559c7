/*
 * Fetches the X11 connection behind an SDL window and tells whether Xlib already holds events for
 * it. Such events have left the socket, so waiting on the descriptor alone would miss them.
 */
#include "host/detail/DisplayConnection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

namespace host::detail {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
// SDL loads Xlib itself; its queue check is looked up there rather than linked again.
using EventsQueued = int (*)(Display*, int);

EventsQueued eventsQueued()
{
    static EventsQueued fn = [] {
        // RTLD_NOLOAD finds the library only if it is already loaded. The result, null included,
        // is kept from the first call on.
        void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        return lib ? reinterpret_cast<EventsQueued>(dlsym(lib, "XEventsQueued")) : nullptr;
    }();
    return fn;
}
#endif

}

DisplayConnection::DisplayConnection(SDL_Window* window)
{
    SDL_SysWMinfo info;
    // SDL requires the version to be filled in before the query.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info))
        return;
#if defined(SDL_VIDEO_DRIVER_X11)
    // m_x11 is set only if the lookup worked, so hasQueuedEvents() can call the function without
    // testing it.
    if (info.subsystem == SDL_SYSWM_X11 && eventsQueued()) {
        m_x11 = info.info.x11.display;
        m_x11Window = info.info.x11.window;
        m_fd = ConnectionNumber(info.info.x11.display);
    }
#endif
}

bool DisplayConnection::hasQueuedEvents() const
{
#if defined(SDL_VIDEO_DRIVER_X11)
    if (m_x11)
        return eventsQueued()(static_cast<Display*>(m_x11), QueuedAlready) > 0;
#endif
    // Without an X11 connection the queue can't be examined, so the answer is that events may be
    // waiting.
    return true;
}

}
