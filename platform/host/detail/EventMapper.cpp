/*
 * Sorts SDL events by type and passes input to the given window, rotation to the device, and
 * quitting, file drops and redraws to the callbacks. Window events go on to windowEvent(), which
 * drives the four life-cycle methods. Those methods share the focused and minimised flags and
 * check them or the application's state before a transition, so a repeated event does not cause a
 * second one. Without a window, mouse, wheel and text input is dropped, while rotation, callbacks
 * and life-cycle events still work.
 */
#include "host/detail/EventMapper.h"

#include <cmath>
#include <optional>

#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace host::detail {

namespace {

// Zoom multiplies per notch, so a notch up and a notch down cancel out: 1.1 times 1/1.1 is 1.
constexpr double kPinchPerNotch = 1.1;

// A key without an entry gives nullopt and is not passed on by SDL_KEYDOWN; typed characters
// arrive separately as SDL_TEXTINPUT.
std::optional<ui::Key> keyFor(SDL_Keycode k)
{
    switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return ui::Key::Return;
    case SDLK_BACKSPACE:
        return ui::Key::Backspace;
    case SDLK_DELETE:
        return ui::Key::Delete;
    case SDLK_ESCAPE:
        return ui::Key::Escape;
    case SDLK_TAB:
        return ui::Key::Tab;
    case SDLK_LEFT:
        return ui::Key::Left;
    case SDLK_RIGHT:
        return ui::Key::Right;
    case SDLK_UP:
        return ui::Key::Up;
    case SDLK_DOWN:
        return ui::Key::Down;
    case SDLK_HOME:
        return ui::Key::Home;
    case SDLK_END:
        return ui::Key::End;
    default:
        return std::nullopt;
    }
}

// The division is done in double, so fractions survive: pixel 101 at scale 2 becomes 50.5 points.
ui::Point point(double scale, int x, int y)
{
    return { x / scale, y / scale };
}

}

EventMapper::EventMapper(double scale, Callbacks callbacks) : m_scale(scale), m_callbacks(std::move(callbacks)) {}

void EventMapper::handle(SDL_Event const& e, ui::Window* w)
{
    switch (e.type) {
    case SDL_QUIT:
        if (m_callbacks.quit)
            m_callbacks.quit();
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT && w) {
            // Set only when a window gets the touch, so no move or up is sent without a down
            // before it.
            m_mouseDown = true;
            w->touchDown(point(m_scale, e.button.x, e.button.y));
        } else if (e.button.button == SDL_BUTTON_RIGHT && w && !m_mouseDown) {
            // Ignored while the left button is held, so a force press does not cut into a running
            // touch.
            w->forcePress();
        }
        break;
    case SDL_MOUSEMOTION:
        if (m_mouseDown && w)
            w->touchMove(point(m_scale, e.motion.x, e.motion.y));
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT && m_mouseDown && w) {
            m_mouseDown = false;
            w->touchUp(point(m_scale, e.button.x, e.button.y));
        }
        break;
    case SDL_MOUSEWHEEL:
        if (w) {
            // SDL negates the wheel values when the direction is flipped; multiplying by -1
            // restores the usual sign.
            double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
            ui::Point at = point(m_scale, e.wheel.mouseX, e.wheel.mouseY);
            // The wheel event carries no modifier keys, so Ctrl is read from the keyboard state.
            // Two notches up pinch by 1.21, one down by about 0.91.
            if (SDL_GetModState() & KMOD_CTRL)
                // The pinch: one notch up zooms in by 10%, one down out.
                w->pinch(at, std::pow(kPinchPerNotch, e.wheel.y * flip));
            else
                // One notch scrolls 40 points; wheel down moves the content up.
                w->scrollWheel(at, -e.wheel.x * 40 * flip, -e.wheel.y * 40 * flip);
        }
        break;
    case SDL_TEXTINPUT:
        if (w)
            w->typeText(e.text.text);
        break;
    case SDL_KEYDOWN:
        if (e.key.keysym.sym == SDLK_r && (e.key.keysym.mod & KMOD_CTRL)) {
            // The rotation key: the device turns between portrait and landscape.
            auto& device = ui::Device::current();
            // Upside down counts as portrait, so it turns to LandscapeLeft; every other
            // orientation turns back to Portrait.
            bool portrait = device.orientation() == ui::DeviceOrientation::Portrait
                || device.orientation() == ui::DeviceOrientation::PortraitUpsideDown;
            device.setOrientation(portrait ? ui::DeviceOrientation::LandscapeLeft : ui::DeviceOrientation::Portrait);
            if (m_callbacks.redraw)
                m_callbacks.redraw();
        } else if (e.key.keysym.sym == SDLK_m && (e.key.keysym.mod & KMOD_CTRL) && w) {
            w->forcePress();
        } else if (w) {
            if (auto key = keyFor(e.key.keysym.sym))
                w->pressKey(*key);
        }
        break;
    case SDL_DROPFILE:
        if (e.drop.file) {
            if (m_callbacks.openFile)
                m_callbacks.openFile(e.drop.file);
            // SDL leaves the name for the receiver to free, so this runs even without an openFile
            // callback. The callback sees a temporary string that lasts only for its call.
            SDL_free(e.drop.file);
        }
        break;
    case SDL_WINDOWEVENT:
        windowEvent(e.window);
        break;
    default:
        break;
    }
}

void EventMapper::focusGained()
{
    auto& app = ui::Application::shared();
    m_focused = true;
    // While minimised, only the flag is recorded; restored() reads it and activates the app then.
    if (!m_minimized && app.applicationState() != ui::ApplicationState::Active)
        app.becomeActive();
}

void EventMapper::focusLost()
{
    auto& app = ui::Application::shared();
    m_focused = false;
    // After minimising, the app is already in the background, and a late focus loss must change
    // only the flag.
    if (app.applicationState() == ui::ApplicationState::Active)
        app.resignActive();
}

void EventMapper::minimized()
{
    auto& app = ui::Application::shared();
    // Set whatever state the app is in, because restored() does nothing without it.
    m_minimized = true;
    if (app.applicationState() != ui::ApplicationState::Background)
        app.enterBackground();
}

void EventMapper::restored()
{
    auto& app = ui::Application::shared();
    // SDL_WINDOWEVENT_SHOWN also leads here, for a window that was never minimised; the app must
    // not enter the foreground then.
    if (!m_minimized)
        return;
    m_minimized = false;
    app.enterForeground();
    // Activation follows the foreground step. If focus has not come back yet, focusGained()
    // activates later, which works because m_minimized is already cleared.
    if (m_focused)
        app.becomeActive();
}

void EventMapper::windowEvent(SDL_WindowEvent const& e)
{
    switch (e.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        focusGained();
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        focusLost();
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        minimized();
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
        // The redraw follows even when restored() returns early, and comes after any state change
        // it made.
        restored();
        if (m_callbacks.redraw)
            m_callbacks.redraw();
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        if (m_callbacks.redraw)
            m_callbacks.redraw();
        break;
    case SDL_WINDOWEVENT_CLOSE:
        if (m_callbacks.quit)
            m_callbacks.quit();
        break;
    default:
        break;
    }
}

}
