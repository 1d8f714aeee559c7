#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LinkTestSupport.h"
#include "foundation/Value.h"
#include "support/TempDir.h"
#include "ui/Window.h"
#include "watch/InterfaceController.h"
#include "watch/kit/MediaScreens.h"
#include "watch/kit/WatchKit.h"
#include "watchlink/Session.h"

namespace watchtest {

// A page the main screen presents, noting its life cycle.
class PageStub : public wk::InterfaceController {
public:
    explicit PageStub(std::string id) : identifier(std::move(id)) {}
    void awakeWithContext(fnd::Value const&) override { events().push_back(identifier + " awake"); }
    void willActivate() override { events().push_back(identifier + " activate"); }
    void didDeactivate() override { events().push_back(identifier + " deactivate"); }
    static std::vector<std::string>& events();
    std::string identifier;
};

// The watch's main screen in a window of the watch's size, on a manual clock, with the phone played by a session
// of this process over a socket in a fresh folder. The phone answers each command at once: "updateWatchState"
// with `phoneState` (or not at all while `phoneSilent`), the others with their confirmation.
class WatchScreen : public ::testing::Test {
protected:
    static constexpr double kReplyTimeout = 5.0;

    void SetUp() override;
    void TearDown() override;

    void startPhone();
    void stopPhone();
    // Shows the main screen; with the phone started, waits until it is reachable and has polled once.
    void showMain();
    // Shows the screen of that identifier first, with the real settings and category pages.
    void show(std::string const& identifier);
    watch::InterfaceController& screen();
    // The recorder or player shown now, or null.
    wk::AudioRecorderController* recorder();
    wk::MediaPlayerController* player();
    std::string folder();   // the watch's recordings

    // Runs the main loop until `done` holds; false at a real-time deadline (the link's work takes milliseconds).
    bool pump(std::function<bool()> const& done);
    // The phone's state for the next polls.
    void setPhoneState(fnd::Value state);
    void setPhoneSilent(bool silent);
    // The phone's answer to that word from now on (nullopt: none at all).
    void setReply(std::string const& word, std::optional<fnd::Value> reply);
    // The words the phone received, in order.
    std::vector<std::string> received();
    std::size_t receivedCount() { return received().size(); }
    // Sends a marker after everything the watch sent so far and answers the words the phone got before it.
    std::vector<std::string> receivedUpToNow();
    // Lets `seconds` of the manual clock pass, then lets the link deliver what that caused.
    void advance(double seconds);
    // Polls once more and waits until the reply is drawn.
    void pollAndDraw(fnd::Value state);

    fnd::Value dumpOf(std::string const& name);

    testing_support::TempDir dir;
    linktest::Recorder phoneEvents;
    std::unique_ptr<watchlink::Session> phone;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<wk::Interface> interface;

private:
    std::mutex m_mutex;
    fnd::Value m_state;   // guarded by m_mutex
    bool m_silent = false;
    std::map<std::string, std::optional<fnd::Value>> m_replies;
    std::vector<std::string> m_words;
    int m_markers = 0;
};

fnd::Value stoppedState(int count, int selected, std::string name = "Take 1", int duration = 75,
                        std::string category = "All");

}
