#pragma once
#include <string>
#include <vector>

#include "MainScreenFixture.h"
#include "foundation/KeyValueStore.h"

// The main screen in a fresh sandbox with its own iCloud key-value store, the one audio controller put back to its
// start values, and helpers that play the settings screens' Done and a second device of the same account.
class SettingsTest : public MainScreenTest {
protected:
    SettingsTest();
    ~SettingsTest() override;

    // The null sound device, with or without an input gain the session can set.
    static void useDevice(bool gainSettable);
    // The settings screens' Done and "Set default".
    static void done();
    static void factoryReset();
    // Turns iCloud mode on for the next make(), as a completed iCloud set-up leaves it.
    static void startInIcloud();
    // Lets the screen go (its fades hold it for a moment), so that it observes nothing any more.
    void release();
    // Three records of different lengths: by name a, b, c; by duration and size b, c, a.
    void writeThreeRecords();

    // Another device of the same account: its own store over the same file.
    fnd::KeyValueStore& otherDevice();
    // Both devices' stores send their changes and take in the other's; then the main loop runs what arrived.
    void exchangeWithOtherDevice();

    static std::string buttonImage(ui::Button const& button);
    static std::string drawn(ui::Label& label);
    static std::vector<std::string> visibleAlertTitles();

private:
    std::unique_ptr<fnd::KeyValueStore> m_other;
};
