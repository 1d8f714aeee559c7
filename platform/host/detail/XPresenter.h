#pragma once
#include <memory>
#include <vector>

#include "graphics/Surface.h"

namespace host::detail {

// Shows rectangles of a picture in an X window with plain image requests: the pixels travel with the request, so
// a frame needs no shared memory and no round trip to the server (the window surface of SDL waits for the server
// after every frame). Main thread, on the thread that owns the display connection.
class XPresenter {
public:
    // A presenter for `window` on `display` (an Xlib Display* and Window), or nullptr when the window's visual
    // does not take 32-bit pixels of 8-bit red, green and blue as the picture holds them.
    static std::unique_ptr<XPresenter> make(void* display, unsigned long window);
    ~XPresenter();
    XPresenter(XPresenter const&) = delete;
    XPresenter& operator=(XPresenter const&) = delete;

    // Sends the pixels of `rects` (clipped to the picture) to the same place in the window and flushes them to
    // the server without waiting for it.
    void show(gfx::Surface const& picture, std::vector<gfx::PixelRect> const& rects);

private:
    XPresenter() = default;
    void* m_display = nullptr;
    unsigned long m_window = 0;
    void* m_gc = nullptr;
    int m_depth = 0;
    unsigned long m_masks[3] = {};
};

}
