#include "host/Host.h"

#include <SDL.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>

#include "foundation/Locations.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "graphics/Renderer.h"
#include "host/AutomationSession.h"
#include "host/detail/EventMapper.h"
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

// A cheap fingerprint of what the renderer would draw, so the window redraws only when the tree changed.
void mix(std::uint64_t& h, double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    h ^= bits + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}

void fingerprint(ui::View const& v, std::uint64_t& h)
{
    mix(h, reinterpret_cast<std::uintptr_t>(&v));
    ui::Rect b = v.bounds();
    ui::Point c = v.center();
    ui::AffineTransform t = v.transform();
    for (double x : { b.x(), b.y(), b.width(), b.height(), c.x, c.y, t.a, t.b, t.c, t.d, t.tx, t.ty, v.alpha() })
        mix(h, x);
    ui::Color bg = v.backgroundColor();
    for (double x : { bg.r, bg.g, bg.b, bg.a })
        mix(h, x);
    mix(h, v.isHidden() ? 1 : 0);
    mix(h, v.displayGeneration());
    mix(h, v.layer().displayGeneration());
    mix(h, static_cast<double>(v.subviews().size()));
    if (v.isHidden())
        return;
    for (auto const& sub : v.subviews())
        fingerprint(*sub, h);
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

std::uint64_t fingerprint(ui::Window& w)
{
    std::uint64_t h = 1469598103934665603ULL;
    fingerprint(w, h);
    for (auto const& o : w.overlays())
        fingerprint(*o, h);
    auto& app = ui::Application::shared();
    mix(h, app.isStatusBarHidden() ? 1 : 0);
    mix(h, app.statusBarStyle() == ui::StatusBarStyle::LightContent ? 1 : 0);
    mix(h, static_cast<double>(std::time(nullptr) / 60));
    return h;
}

gfx::StatusBar statusBar()
{
    auto& app = ui::Application::shared();
    gfx::StatusBar bar;
    bar.hidden = app.isStatusBarHidden();
    bar.lightContent = app.statusBarStyle() == ui::StatusBarStyle::LightContent;
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M", &local);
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
    SDL_Renderer* sdlRenderer = nullptr;
    SDL_Texture* texture = nullptr;
    Uint32 wakeEvent = 0;
    std::uint64_t drawn = 0;
    detail::EventMapper events { 1, { [this] { quit(); }, [this](std::string const& path) { openFile(path); },
                                      [this] { present(true); } } };

    std::unique_ptr<InstanceChannel> instance;
    std::unique_ptr<AutomationSession> automation;

    ~Impl() { closeWindow(); }

    void closeWindow()
    {
        KeptBySdl kept;
        if (texture)
            SDL_DestroyTexture(texture);
        if (sdlRenderer)
            SDL_DestroyRenderer(sdlRenderer);
        if (sdlWindow)
            SDL_DestroyWindow(sdlWindow);
        if (sdlStarted)
            SDL_Quit();
        sdlStarted = false;
        texture = nullptr;
        sdlRenderer = nullptr;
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
        // The software renderer blits to the window through X shared memory; no GL driver needed behind it.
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
        sdlWindow = SDL_CreateWindow("VORN Murmurcase", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, 0);
        if (sdlWindow) {
            setIcon();
            // The frame is drawn by Cairo already; the window only shows it, which needs no GPU.
            sdlRenderer = SDL_CreateRenderer(sdlWindow, -1, SDL_RENDERER_SOFTWARE);
            if (!sdlRenderer)
                sdlRenderer = SDL_CreateRenderer(sdlWindow, -1, 0);
            if (sdlRenderer)
                texture = SDL_CreateTexture(sdlRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        }
        if (!texture) {
            *error = SDL_GetError();
            closeWindow();
            return false;
        }
        wakeEvent = SDL_RegisterEvents(1);
        Uint32 type = wakeEvent;
        fnd::RunLoop::main().setWakeHandler([type] {
            SDL_Event e {};
            e.type = type;
            SDL_PushEvent(&e);
        });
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
        int tw = 0, th = 0;
        SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
        if (tw == w && th == h)
            return;
        KeptBySdl kept;
        SDL_SetWindowSize(sdlWindow, w, h);
        SDL_Texture* resized = SDL_CreateTexture(sdlRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!resized)
            return;
        SDL_DestroyTexture(texture);
        texture = resized;
        drawn = 0;
    }

    void present(bool force)
    {
        ui::Window* w = window();
        if (!w || !texture)
            return;
        followScreenSize();
        w->layoutTree();
        std::uint64_t now = fingerprint(*w);
        if (!force && now == drawn)
            return;
        drawn = now;
        gfx::Surface surface = gfx::Renderer::render(*w, scale, ui::Color::blackColor(), statusBar());
        SDL_UpdateTexture(texture, nullptr, surface.data(), surface.stride());
        SDL_RenderClear(sdlRenderer);
        SDL_RenderCopy(sdlRenderer, texture, nullptr, nullptr);
        SDL_RenderPresent(sdlRenderer);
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

    void runWindow()
    {
        // A view whose setter forgets to mark it for display still shows within this time.
        constexpr double kRefreshAtLeastEvery = 0.25;
        auto& loop = fnd::RunLoop::main();
        present(true);
        double lastFull = loop.now();
        bool input = false;
        while (running) {
            double untilNext = loop.runOnce(0);
            if (!running)
                break;
            bool full = input || loop.now() - lastFull >= kRefreshAtLeastEvery;
            present(full);
            if (full)
                lastFull = loop.now();
            double wait = std::min(untilNext < 0 ? kRefreshAtLeastEvery : untilNext, kRefreshAtLeastEvery);
            SDL_Event e;
            KeptBySdl kept;
            input = false;
            if (SDL_WaitEventTimeout(&e, static_cast<int>(std::ceil(wait * 1000)))) {
                events.handle(e, window());
                input = true;
                while (running && SDL_PollEvent(&e))
                    events.handle(e, window());
            }
        }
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
