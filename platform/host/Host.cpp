#include "host/Host.h"

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>

#include "foundation/Locations.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "graphics/Renderer.h"
#include "host/AutomationSession.h"
#include "host/DesktopNotifier.h"
#include "host/detail/DisplayConnection.h"
#include "host/detail/EventMapper.h"
#include "host/detail/FramePainter.h"
#include "host/detail/XPresenter.h"
#include "host/Instance.h"
#include "host/Opener.h"
#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace host {

namespace {

ui::DeviceModel modelFor(std::string const& device)
{
    if (device == "iphone-small")
        return ui::DeviceModel::Phone320x480;
    if (device == "ipad")
        return ui::DeviceModel::Pad768x1024;
    if (device == "watch")
        return ui::DeviceModel::Watch156x195;
    return ui::DeviceModel::Phone375x667;
}

std::string fileURL(std::string const& path)
{
    static char const* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            url += static_cast<char>(c);
        else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

// SDL's display, input-method and D-Bus modules keep what they allocate until they are unloaded, where the leak
// checker of a sanitized build can no longer name them; what SDL allocates is not ours to check.
struct KeptBySdl {
    KeptBySdl()
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
    }
    ~KeptBySdl()
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
    KeptBySdl(KeptBySdl const&) = delete;
    KeptBySdl& operator=(KeptBySdl const&) = delete;
};

gfx::StatusBar statusBar()
{
    auto& app = ui::Application::shared();
    gfx::StatusBar bar;
    bar.hidden = app.isStatusBarHidden();
    bar.lightContent = app.statusBarStyle() == ui::StatusBarStyle::LightContent;
    // The clock's text changes once a minute; the run loop asks for it on every turn.
    static std::time_t minute = -1;
    static std::string text;
    std::time_t now = std::time(nullptr);
    if (now / 60 != minute) {
        minute = now / 60;
        std::tm local {};
        localtime_r(&now, &local);
        char buffer[16];
        std::strftime(buffer, sizeof buffer, "%H:%M", &local);
        text = buffer;
    }
    bar.time = text;
    return bar;
}

}

void configureDevice(Options const& options)
{
    ui::Device::configure(modelFor(options.device), options.landscape);
}

bool handOffToRunningInstance(Options const& options)
{
    if (!options.automation.empty())
        return false;
    return InstanceChannel::sendToRunning(fnd::Locations::sandbox(), options.files, options.actions);
}

struct Host::Impl {
    Options options;
    double scale = 1;
    bool running = true;
    int exitStatus = 0;

    bool sdlStarted = false;
    SDL_Window* sdlWindow = nullptr;
    Uint32 wakeEvent = 0;
    std::optional<detail::DisplayConnection> connection;
    std::unique_ptr<detail::XPresenter> presenter;   // on X11: frames go straight to the window
    int wakeFd = -1;   // written by the run loop's wake handler when the host sleeps on the connection
    double frameInterval = 1.0 / 60;
    detail::FramePainter painter;
    detail::EventMapper events { 1, { [this] { quit(); }, [this](std::string const& path) { openFile(path); },
                                      [this] { present(true); } } };

    std::unique_ptr<InstanceChannel> instance;
    std::unique_ptr<AutomationSession> automation;

    ~Impl()
    {
        closeWindow();
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    void closeWindow()
    {
        KeptBySdl kept;
        presenter.reset();
        connection.reset();
        if (sdlWindow)
            SDL_DestroyWindow(sdlWindow);
        if (sdlStarted)
            SDL_Quit();
        sdlStarted = false;
        sdlWindow = nullptr;
    }

    ui::Window* window() const { return ui::Application::shared().keyWindow(); }

    void quit(int status = 0)
    {
        if (!running)
            return;
        running = false;
        exitStatus = status;
        ui::Application::shared().terminate();
        fnd::RunLoop::main().stop();
    }

    bool openWindow(std::string* error)
    {
        // Without a display server SDL would fall back to drivers that take over the console; that is no place
        // for the app's window.
        auto set = [](char const* name) { return std::getenv(name) && *std::getenv(name); };
        if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
            *error = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
            return false;
        }
        sdlStarted = true;
        KeptBySdl kept;
        // The window's surface goes to the display through X shared memory; no GL driver needed behind it.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            *error = SDL_GetError();
            closeWindow();
            return false;
        }
        ui::Size points = ui::Screen::main().bounds().size;
        scale = options.scale;
        if (scale <= 0) {
            float ddpi = 0;
            scale = SDL_GetDisplayDPI(0, &ddpi, nullptr, nullptr) == 0 && ddpi >= 144 ? 2 : 1;
        }
        events.setScale(scale);
        int w = static_cast<int>(std::lround(points.width * scale));
        int h = static_cast<int>(std::lround(points.height * scale));
        sdlWindow = SDL_CreateWindow(options.windowTitle.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, 0);
        // The frame is drawn by Cairo already; on X11 it goes to the window as it is, elsewhere the window's own
        // surface shows it. Neither needs a GPU.
        if (sdlWindow) {
            setIcon();
            connection.emplace(sdlWindow);
            presenter = detail::XPresenter::make(connection->x11Display(), connection->x11Window());
            if (!presenter && !SDL_GetWindowSurface(sdlWindow)) {
                connection.reset();
                SDL_DestroyWindow(sdlWindow);
                sdlWindow = nullptr;
            }
        }
        if (!sdlWindow) {
            *error = SDL_GetError();
            closeWindow();
            return false;
        }
        SDL_DisplayMode mode {};
        if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(sdlWindow)), &mode) == 0
            && mode.refresh_rate > 0)
            frameInterval = 1.0 / mode.refresh_rate;
        if (connection->fd() >= 0)
            wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd >= 0) {
            int fd = wakeFd;
            fnd::RunLoop::main().setWakeHandler([fd] {
                std::uint64_t one = 1;
                if (::write(fd, &one, sizeof one) < 0) {
                    // Full or closed: the loop wakes (or ends) anyway.
                }
            });
        } else {
            wakeEvent = SDL_RegisterEvents(1);
            Uint32 type = wakeEvent;
            fnd::RunLoop::main().setWakeHandler([type] {
                SDL_Event e {};
                e.type = type;
                SDL_PushEvent(&e);
            });
        }
        SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
        SDL_StartTextInput();
        return true;
    }

    void setIcon()
    {
        std::string path = fnd::Locations::bundle() + "/icons/hicolor/48x48/apps/murmurcase.png";
        auto icon = gfx::Surface::readPng(path);
        if (!icon)
            return;
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon->data()),
                                                            icon->pixelWidth(), icon->pixelHeight(), 32,
                                                            icon->stride(), SDL_PIXELFORMAT_ARGB8888);
        if (s) {
            SDL_SetWindowIcon(sdlWindow, s);
            SDL_FreeSurface(s);
        }
    }

    bool screenshot(std::string const& path)
    {
        ui::Window* w = window();
        if (!w)
            return false;
        w->layoutTree();
        return gfx::Renderer::writePng(*w, path, sdlWindow ? scale : 1, statusBar());
    }

    // The screen turned (the rotation key, or the app): the window takes the new size.
    void followScreenSize()
    {
        ui::Size points = ui::Screen::main().bounds().size;
        int w = static_cast<int>(std::lround(points.width * scale));
        int h = static_cast<int>(std::lround(points.height * scale));
        int ww = 0, wh = 0;
        SDL_GetWindowSize(sdlWindow, &ww, &wh);
        if (ww == w && wh == h)
            return;
        KeptBySdl kept;
        SDL_SetWindowSize(sdlWindow, w, h);
        painter.invalidate();
    }

    // Draws what changed since the last frame (everything when `full`) and shows only those pixels.
    void present(bool full)
    {
        ui::Window* w = window();
        if (!w || !sdlWindow)
            return;
        followScreenSize();
        auto rects = painter.paint(*w, scale, statusBar(), full);
        gfx::Surface const* picture = painter.surface();
        if (rects.empty() || !picture)
            return;
        if (presenter) {
            presenter->show(*picture, rects);
            return;
        }
        KeptBySdl kept;
        SDL_Surface* target = SDL_GetWindowSurface(sdlWindow);
        if (!target)
            return;
        if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0)
            return;
        std::vector<SDL_Rect> shown;
        for (auto const& r : rects) {
            int x1 = std::min(r.x + r.width, std::min(target->w, picture->pixelWidth()));
            int y1 = std::min(r.y + r.height, std::min(target->h, picture->pixelHeight()));
            if (x1 <= r.x || y1 <= r.y)
                continue;
            auto* from = picture->data() + std::ptrdiff_t(r.y) * picture->stride() + std::ptrdiff_t(r.x) * 4;
            auto* to = static_cast<std::uint8_t*>(target->pixels) + std::ptrdiff_t(r.y) * target->pitch
                + std::ptrdiff_t(r.x) * target->format->BytesPerPixel;
            SDL_ConvertPixels(x1 - r.x, y1 - r.y, SDL_PIXELFORMAT_ARGB8888, from, picture->stride(),
                              target->format->format, to, target->pitch);
            shown.push_back({ r.x, r.y, x1 - r.x, y1 - r.y });
        }
        if (SDL_MUSTLOCK(target))
            SDL_UnlockSurface(target);
        if (!shown.empty())
            SDL_UpdateWindowSurfaceRects(sdlWindow, shown.data(), static_cast<int>(shown.size()));
    }

    void openFile(std::string const& path)
    {
        InboxCopy c { path, {}, {}, 0 };
        c.copy = copyIntoInbox(path, &c.error, &c.code);
        openCopy(c);
    }

    // A file refused on its way in still reaches the app, marked with the reason, so the import can say so.
    void openCopy(InboxCopy const& file)
    {
        fnd::Dictionary options;
        options["sourceApplication"] = std::string("desktop");
        options["openInPlace"] = false;
        if (file.copy.empty()) {
            fnd::log("cannot open %@: %@", file.source, file.error);
            options["importRefused"] = file.error;
            options["importRefusedCode"] = file.code;
        }
        ui::Application::shared().handleOpenURL(fileURL(file.copy.empty() ? file.source : file.copy), options);
    }

    void performAction(std::string const& action)
    {
        ui::ShortcutItem item;
        item.type = action;
        item.localizedTitle = action;
        ui::Application::shared().performShortcutItem(item);
    }

    void deliver(std::vector<InboxCopy> const& files, std::vector<std::string> const& actions)
    {
        for (auto const& f : files)
            openCopy(f);
        for (auto const& a : actions)
            performAction(a);
        if (sdlWindow)
            SDL_RaiseWindow(sdlWindow);
    }

    // Seconds until the status bar's clock shows the next minute.
    static double untilNextMinute()
    {
        double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        return 60 - std::fmod(now, 60) + 0.01;
    }

    // Frames come when views marked something, at most one a display refresh; an idle screen draws nothing.
    void runWindow()
    {
        auto& loop = fnd::RunLoop::main();
        present(true);
        double lastFrame = loop.now();
        while (running) {
            double untilNext = loop.runOnce(0);
            if (!running)
                break;
            // Timers due within a few milliseconds of each other fire in one wake: two 10 ms timers out of step
            // and the display link cost one wake every 10 ms instead of three, each at most that much later.
            constexpr double kLeeway = 0.0055;
            double wait = std::min(untilNext < 0 ? 60.0 : untilNext + kLeeway, untilNextMinute());
            ui::Window* w = window();
            if (w && painter.needsFrame(*w, scale, statusBar())) {
                double since = loop.now() - lastFrame;
                if (since >= frameInterval * 0.95) {
                    present(false);
                    lastFrame = loop.now();
                } else
                    wait = std::min(wait, frameInterval - since);
            }
            waitForEvents(wait);
        }
    }

    void handleEvents()
    {
        SDL_Event e;
        KeptBySdl kept;
        while (running && SDL_PollEvent(&e))
            events.handle(e, window());
    }

    // Sleeps until input, a wake from another thread or `wait` seconds. SDL reads the display connection each
    // time it is asked for events, so with a known connection the host sleeps on it and asks SDL only when
    // something came.
    void waitForEvents(double wait)
    {
        int ms = static_cast<int>(std::ceil(std::max(0.0, wait) * 1000));
        if (wakeFd < 0) {
            SDL_Event e;
            KeptBySdl kept;
            if (SDL_WaitEventTimeout(&e, ms)) {
                events.handle(e, window());
                handleEvents();
            }
            return;
        }
        if (connection->hasQueuedEvents() || SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
            handleEvents();
            return;
        }
        pollfd fds[2] = { { connection->fd(), POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
        if (::poll(fds, 2, ms) <= 0)
            return;
        if (fds[1].revents) {
            std::uint64_t count;
            while (::read(wakeFd, &count, sizeof count) > 0) {
            }
        }
        if (fds[0].revents)
            handleEvents();
    }
};

Host::Host(Options options) : m_impl(std::make_unique<Impl>())
{
    m_impl->options = std::move(options);
}

Host::~Host() = default;

int Host::run()
{
    Impl& d = *m_impl;
    auto& app = ui::Application::shared();
    bool automation = !d.options.automation.empty();

    std::string windowError;
    bool windowed = d.openWindow(&windowError);
    if (!windowed && !automation) {
        std::fprintf(stderr, "murmurcase: cannot open a window: %s\n", windowError.c_str());
        return 1;
    }

    d.instance = InstanceChannel::listen(fnd::Locations::sandbox(),
                                         [&d](std::vector<InboxCopy> files, std::vector<std::string> actions) {
                                             d.deliver(files, actions);
                                         });

    app.setURLOpener(openWithDesktop);
    app.setDocumentOpener([](std::string const& path) {
        return openFileWithDesktop(path, { fnd::Locations::documents(), fnd::Locations::icloudRoot() });
    });
    static DesktopNotifier notifier("VORN Murmurcase");
    useDesktopNotifications(app, notifier);
    app.launch();
    if (!d.window()) {
        std::fprintf(stderr, "murmurcase: the application made no window\n");
        return 1;
    }
    if (!windowed)
        d.scale = 1;
    for (auto const& f : d.options.files)
        d.openFile(f);
    d.deliver({}, d.options.actions);

    if (automation) {
        AutomationSession::Environment env;
        env.window = d.window();
        env.currentWindow = [&d] { return d.window(); };
        env.screenshot = [&d](std::string const& path) { return d.screenshot(path); };
        env.quit = [&d] { d.quit(0); };
        env.background = [&d] { d.events.minimized(); };
        env.foreground = [&d] {
            d.events.restored();
            d.events.focusGained();
        };
        env.answer = [](std::string const& line) {
            std::fputs(line.c_str(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        };
        d.automation = std::make_unique<AutomationSession>(env);
        std::string error;
        AutomationSession* session = d.automation.get();
        bool ok = readAutomationLines(
            d.options.automation, [session](std::string line) { session->submit(std::move(line)); },
            [session, &d, windowed] {
                // Without a window nobody can go on using the app: the end of the commands ends it.
                session->endOfInput([&d, windowed] {
                    if (!windowed)
                        d.quit(0);
                });
            },
            &error);
        if (!ok) {
            std::fprintf(stderr, "murmurcase: %s\n", error.c_str());
            return 2;
        }
    }

    if (windowed)
        d.runWindow();
    else
        fnd::RunLoop::main().run();
    fnd::RunLoop::main().setWakeHandler(nullptr);
    d.automation.reset();
    d.instance.reset();
    return d.exitStatus;
}

}
