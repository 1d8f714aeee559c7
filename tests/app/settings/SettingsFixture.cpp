/*
 * Puts back the process-wide state that the settings tests touch, before and after a test, and
 * drives the main screen from outside. The key-value store, the audio controller, the software
 * gain and the skin number outlive a screen, so constructor and destructor both reset them. Done
 * and factory reset are played by posting a notification, so a test makes its screen first and
 * reads the result from the screen or the controller afterwards.
 */
#include "SettingsFixture.h"

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/record/AQRecorder.h"
#include "audio/AudioSession.h"
#include "audio/Device.h"
#include "foundation/Locations.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "ui/Alert.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// These are the values that tests expect to survive a rejected setting, such as threshold 0.06 and
// play order 3, so a change here changes those expectations too.
void resetAudioController()
{
    auto& audio = C::getAudioController();
    audio.setCurrentFormat("MP3 128 kbps 44kHz");
    audio.setNeededSettingsByCurrFormat("MP3 128 kbps 44kHz");
    audio.setIsSmartPause(false);
    audio.setThreshold(0.06f);
    audio.setStrTemplateRecord("Record");
    audio.setEHowToPlay(3);
    audio.setNoBluetooth(false);
    kOEF = 1.0f;
    skin_number = 1;
}

}

SettingsTest::SettingsTest()
{
    fnd::KeyValueStore::resetDefaultForTesting();
    resetAudioController();
}

// The order matters: alerts go first because they can point to the screen as their delegate, then
// the screen is let go and the loop gets a second to finish its fades. After that the stores are
// dropped and the shared values reset.
SettingsTest::~SettingsTest()
{
    ui::Alert::dismissAllForTesting();
    m_screen.reset();
    fnd::RunLoop::main().runFor(1.0);
    m_other.reset();
    fnd::KeyValueStore::resetDefaultForTesting();
    resetAudioController();
    ui::Application::shared().setIdleTimerDisabled(false);
}

// The session is reset after the device is configured, so that the next session starts from the
// new choice. Call it before make().
void SettingsTest::useDevice(bool gainSettable)
{
    audio::DeviceChoice choice;
    choice.backend = audio::Backend::Null;
    choice.properties.inputGainSettable = gainSettable;
    audio::Device::configure(choice);
    audio::AudioSession::resetSharedForTesting();
}

void SettingsTest::done()
{
    fnd::NotificationCenter::defaultCenter().post("settingsWasChanged");
}

void SettingsTest::factoryReset()
{
    fnd::NotificationCenter::defaultCenter().post("setDefaultSettings");
}

void SettingsTest::startInIcloud()
{
    auto& d = fnd::UserDefaults::standard();
    d.setBool("isIcloud", true);
    d.setBool("isFullIcloud", true);
}

void SettingsTest::release()
{
    m_screen.reset();
    fnd::RunLoop::main().runFor(1.0);
}

void SettingsTest::writeThreeRecords()
{
    writeWav("a.wav", 300);
    writeWav("b.wav", 100);
    writeWav("c.wav", 200);
}

fnd::KeyValueStore& SettingsTest::otherDevice()
{
    // The default store's file, without making this device's store before the screen does.
    if (!m_other)
        m_other = std::make_unique<fnd::KeyValueStore>(fnd::Locations::icloudRoot() + "/KeyValueStore/default.json");
    return *m_other;
}

void SettingsTest::exchangeWithOtherDevice()
{
    // Each synchronisation writes that store's changes and reads the other's, announcing on the main loop what the
    // file watchers have not announced yet; the last one lets the other device read what this one wrote.
    otherDevice().synchronize();
    fnd::KeyValueStore::defaultStore().synchronize();
    otherDevice().synchronize();
    fnd::RunLoop::main().runUntilIdle();
}

std::string SettingsTest::buttonImage(ui::Button const& button)
{
    return button.image().name();
}

// Returns the text of the first text layer, which is what appears on screen, and falls back to the
// label's own text when it has no such layer.
std::string SettingsTest::drawn(ui::Label& label)
{
    for (auto const& layer : label.layer().sublayers())
        if (auto* text = dynamic_cast<ui::TextLayer*>(layer.get()))
            return text->attributedString().text;
    return label.text();
}

std::vector<std::string> SettingsTest::visibleAlertTitles()
{
    std::vector<std::string> titles;
    for (auto* alert : ui::Alert::visibleAlerts())
        titles.push_back(alert->alertTitle());
    return titles;
}
