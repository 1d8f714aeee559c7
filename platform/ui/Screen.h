#pragma once
#include <string>

#include "ui/Geometry.h"

namespace ui {

enum class UserInterfaceIdiom { Phone, Pad };
enum class DeviceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4, FaceUp = 5, FaceDown = 6 };

// The devices the app is shown as.
enum class DeviceModel {
    Phone320x480,   // the 3.5-inch phone
    Phone320x568,   // the 4-inch phone
    Phone375x667,   // the 4.7-inch phone
    Pad768x1024,
    Watch156x195,   // the watch's screen
};

// The screen: bounds that follow the interface orientation (portrait 320x480 turns into 480x320), a scale.
// Configured at start by Device::configure. Main thread.
class Screen {
public:
    static Screen& main();

    Rect bounds() const;            // in the current interface orientation
    Rect nativeBounds() const;      // portrait, in pixels
    Size portraitSize() const { return m_portrait; }
    double scale() const { return m_scale; }
    bool isLandscape() const { return m_landscape; }
    double brightness() const { return m_brightness; }
    void setBrightness(double b) { m_brightness = b; }

    // Device::configure and the rotation path set these.
    void configure(Size portraitSize, double scale);
    void setLandscape(bool landscape) { m_landscape = landscape; }

private:
    Size m_portrait { 320, 480 };
    double m_scale = 2;
    bool m_landscape = false;
    double m_brightness = 0.5;
};

// The device: idiom, model, the system version ("10.3"), the physical orientation and its notifications.
// Main thread.
class Device {
public:
    static constexpr char const* kOrientationDidChange = "DeviceOrientationDidChangeNotification";

    static Device& current();
    // Sets the model, the screen and the starting orientation (portrait, or landscape left when asked), the
    // status bar orientation included. The app calls it once at start; tests before building screens.
    static void configure(DeviceModel model, bool landscape = false);

    DeviceModel model() const { return m_model; }
    UserInterfaceIdiom userInterfaceIdiom() const { return m_idiom; }
    bool isPad() const { return m_idiom == UserInterfaceIdiom::Pad; }
    std::string modelName() const;                   // "iPhone" or "iPad"
    std::string systemName() const { return "iOS"; }
    std::string systemVersion() const { return "10.3"; }
    std::string name() const { return m_name; }
    void setName(std::string n) { m_name = std::move(n); }

    DeviceOrientation orientation() const { return m_orientation; }
    // The device turned (the host's rotation key, a test): posts kOrientationDidChange while notifications are
    // generated, and turns the interface when the top controller supports the new orientation.
    void setOrientation(DeviceOrientation orientation);
    void beginGeneratingDeviceOrientationNotifications() { ++m_generating; }
    void endGeneratingDeviceOrientationNotifications()
    {
        if (m_generating > 0)
            --m_generating;
    }
    bool isGeneratingDeviceOrientationNotifications() const { return m_generating > 0; }

    bool isProximityMonitoringEnabled() const { return m_proximity; }
    void setProximityMonitoringEnabled(bool e) { m_proximity = e; }
    bool isBatteryMonitoringEnabled() const { return m_battery; }
    void setBatteryMonitoringEnabled(bool e) { m_battery = e; }

private:
    DeviceModel m_model = DeviceModel::Phone320x480;
    UserInterfaceIdiom m_idiom = UserInterfaceIdiom::Phone;
    DeviceOrientation m_orientation = DeviceOrientation::Portrait;
    std::string m_name = "Linux";
    int m_generating = 0;
    bool m_proximity = false;
    bool m_battery = false;
};

inline bool isPad() { return Device::current().isPad(); }

}
