/*
 * Holds the screen's size and scale and the device's model and orientation. Device::configure sets
 * them all together, status bar included. A later setOrientation turns the interface when the top
 * view controller allows it, then posts the orientation notification if someone asked for it.
 */
#include "ui/Screen.h"

#include "foundation/NotificationCenter.h"
#include "ui/Application.h"
#include "ui/Window.h"

namespace ui {

Screen& Screen::main()
{
    static Screen s;
    return s;
}

Rect Screen::bounds() const
{
    // The stored size stays portrait and is swapped on reading, so turning back and forth loses
    // nothing.
    if (m_landscape)
        return { 0, 0, m_portrait.height, m_portrait.width };
    return { 0, 0, m_portrait.width, m_portrait.height };
}

Rect Screen::nativeBounds() const
{
    // Pixels, whatever the orientation: 320x480 at scale 2 gives 640x960.
    return { 0, 0, m_portrait.width * m_scale, m_portrait.height * m_scale };
}

void Screen::configure(Size portraitSize, double scale)
{
    m_portrait = portraitSize;
    m_scale = scale;
}

Device& Device::current()
{
    static Device d;
    return d;
}

void Device::configure(DeviceModel model, bool landscape)
{
    Device& d = current();
    d.m_model = model;
    // Every model but the pad, the watch size included, counts as a phone.
    d.m_idiom = model == DeviceModel::Pad768x1024 ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone;
    Size size;
    switch (model) {
    case DeviceModel::Phone320x480: size = { 320, 480 }; break;
    case DeviceModel::Phone320x568: size = { 320, 568 }; break;
    case DeviceModel::Phone375x667: size = { 375, 667 }; break;
    case DeviceModel::Pad768x1024: size = { 768, 1024 }; break;
    case DeviceModel::Watch156x195: size = { 156, 195 }; break;
    }
    Screen::main().configure(size, 2);
    Screen::main().setLandscape(landscape);
    // The device turned left shows the interface turned right.
    d.m_orientation = landscape ? DeviceOrientation::LandscapeLeft : DeviceOrientation::Portrait;
    Application::shared().setStatusBarOrientation(landscape ? InterfaceOrientation::LandscapeRight
                                                            : InterfaceOrientation::Portrait);
}

std::string Device::modelName() const
{
    return m_idiom == UserInterfaceIdiom::Pad ? "iPad" : "iPhone";
}

void Device::setOrientation(DeviceOrientation orientation)
{
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    std::optional<InterfaceOrientation> io;
    switch (orientation) {
    case DeviceOrientation::Portrait: io = InterfaceOrientation::Portrait; break;
    case DeviceOrientation::PortraitUpsideDown: io = InterfaceOrientation::PortraitUpsideDown; break;
    // Device and interface landscape names are opposites: a device turned left needs the interface
    // turned right to stay upright.
    case DeviceOrientation::LandscapeLeft: io = InterfaceOrientation::LandscapeRight; break;
    case DeviceOrientation::LandscapeRight: io = InterfaceOrientation::LandscapeLeft; break;
    // Other orientations, such as face up, have no interface counterpart; `io` stays empty and the
    // interface keeps its orientation.
    default: break;
    }
    auto& app = Application::shared();
    if (io) {
        ViewController* top = nullptr;
        if (auto* w = app.keyWindow())
            top = w->topViewController();
        // With no controller to ask, a pad may turn every way and a phone every way but upside
        // down.
        unsigned mask = top ? top->supportedInterfaceOrientations()
                            : (isPad() ? unsigned(OrientationMaskAll) : unsigned(OrientationMaskAllButUpsideDown));
        bool autorotate = !top || top->shouldAutorotate();
        // The mask has one bit per interface orientation, at the position of its enum value.
        if (autorotate && (mask & (1u << unsigned(*io))))
            app.setStatusBarOrientation(*io);
    }
    // Posted after the status bar call, and also when the interface did not turn, because it
    // reports the device's own orientation.
    if (isGeneratingDeviceOrientationNotifications())
        fnd::NotificationCenter::defaultCenter().post(kOrientationDidChange, this);
}

}
