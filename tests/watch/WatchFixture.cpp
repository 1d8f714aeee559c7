/*
 * Runs the watch's screens against a phone session in the same process, the two joined by a socket
 * under the test's directory. SetUp points the global state at test values and gives the phone its
 * answering function; startPhone and then show or showMain bring up the two ends. Messages from
 * the watch are logged and answered from state guarded by m_mutex, which tests change through the
 * setters. Tests move on either by advance, which runs the main loop for a given time, or by pump,
 * which waits for a condition.
 */
#include "WatchFixture.h"

#include <chrono>
#include <thread>

#include "audio/Device.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/TreeDump.h"
#include "watch/WatchApp.h"
#include "watch/WatchSession.h"
#include "watch/shared/WatchProtocol.h"

namespace wp = watchprotocol;

namespace watchtest {

std::vector<std::string>& PageStub::events()
{
    // One list for the whole process, so it outlives a test; SetUp empties it.
    static std::vector<std::string> list;
    return list;
}

fnd::Value stoppedState(int count, int selected, std::string name, int duration, std::string category)
{
    wp::PhoneState s;
    s.audioState = wp::AudioState::Stopped;
    s.countTracks = count;
    s.selected = selected;
    s.trackName = std::move(name);
    s.duration = duration;
    s.categoryName = std::move(category);
    return *wp::makeStateReply(s);
}

void WatchScreen::SetUp()
{
    fnd::RunLoop::resetMainForTesting(true);
    ui::Application::resetForTesting();
    ui::Device::configure(ui::DeviceModel::Watch156x195);
    fnd::Locations::setSandboxForTesting(dir.file("watch"));
    fnd::UserDefaults::resetStandardForTesting();
    audio::DeviceChoice choice;
    choice.backend = audio::Backend::Synthetic;
    audio::SyntheticSignal sine;
    sine.kind = audio::SyntheticSignal::Kind::Sine;
    sine.levelDbfs = -12;
    choice.synthetic = audio::SyntheticConfig::forever(sine);
    audio::Device::configure(choice);
    PageStub::events().clear();
    watch::DefaultSession::useSocketForTesting(dir.file("run/watchlink.sock"), kReplyTimeout);
    m_state = stoppedState(0, -1, "", 0);
    // Scripted replies come first, then the state for a poll, then a plain confirmation. An answer
    // left empty means that the phone stays quiet and the watch gets no reply from it.
    phoneEvents.answer = [this](fnd::Value const& message, watchlink::ReplyHandler reply) {
        std::string word = message[wp::key::Command].stringValue();
        std::optional<fnd::Value> answer;
        {
            std::lock_guard lock(m_mutex);
            m_words.push_back(word);
            if (word == "marker")
                ++m_markers;
            // A scripted reply wins even while the phone is silent, and one set to nullopt
            // suppresses the answer for that word. Silence itself holds back only the answer to
            // updateWatchState, so a marker is still confirmed.
            if (auto custom = m_replies.find(word); custom != m_replies.end()) {
                answer = custom->second;
            } else if (word == wp::word::updateWatchState) {
                if (!m_silent)
                    answer = m_state;
            } else {
                answer = wp::makeConfirmation(wp::commandOf(message));
            }
        }
        // Called after the lock is released, so whatever the reply sets off can take m_mutex
        // again.
        if (answer)
            reply(*answer);
    };
}

// The screens go first, while the sessions they talk to still exist. Background work is waited for
// before the run loop and the sandbox are reset under it.
void WatchScreen::TearDown()
{
    interface.reset();
    window.reset();
    watch::DefaultSession::useSocketForTesting("");
    phone.reset();
    fnd::waitUntilIdle();
    fnd::RunLoop::resetMainForTesting(true);
    fnd::Locations::setSandboxForTesting("");
    fnd::UserDefaults::resetStandardForTesting();
}

// Call this before show or showMain, which wait for the link only if the phone exists. The socket
// path must equal the one given to the watch in SetUp.
void WatchScreen::startPhone()
{
    watchlink::SessionOptions o;
    o.role = watchlink::Role::Phone;
    o.socketPath = dir.file("run/watchlink.sock");
    o.stagingFolder = dir.file("phone-inbox");
    phone = std::make_unique<watchlink::Session>(o);
    phone->setDelegate(&phoneEvents);
    auto status = phone->activateSession();
    ASSERT_TRUE(status.ok) << status.message;
}

// Needs a started phone. The delegate is detached first, so closing the session reports nothing to
// phoneEvents.
void WatchScreen::stopPhone()
{
    phone->setDelegate(nullptr);
    phone.reset();
}

void WatchScreen::show(std::string const& identifier)
{
    window = ui::make<ui::Window>();
    interface = std::make_shared<wk::Interface>();
    watch::registerControllers(*interface);
    window->setRootViewController(interface);
    window->makeKeyAndVisible();
    interface->showRoot(identifier);
    if (phone) {
        ASSERT_TRUE(pump([&] { return watch::DefaultSession::shared().isReachable(); }));
    }
}

// The reply stays in force for later messages with this word until it is set again.
void WatchScreen::setReply(std::string const& word, std::optional<fnd::Value> reply)
{
    std::lock_guard lock(m_mutex);
    m_replies[word] = std::move(reply);
}

void WatchScreen::showMain()
{
    window = ui::make<ui::Window>();
    interface = std::make_shared<wk::Interface>();
    watch::registerControllers(*interface);
    for (char const* id : { "settingsAW", "categories" })
        interface->registerController(id, [id] { return std::make_shared<PageStub>(id); });
    window->setRootViewController(interface);
    window->makeKeyAndVisible();
    interface->showRoot("main");
    if (!phone)
        return;
    // The poll timer must exist before time is advanced, or the interval below could pass without
    // a poll falling due.
    ASSERT_TRUE(pump([&] { return watch::DefaultSession::shared().isReachable() && screen().backgroundTimer; }))
        << watch::DefaultSession::shared().isReachable() << " " << phone->isReachable();
    advance(watch::InterfaceController::kPollInterval);
    ASSERT_TRUE(pump([&] { return receivedCount() >= 1; }));   // the first poll ("init" went before the link was up)
}

// Null when the controller shown is of another kind, which is how tests see that the recorder has
// closed.
wk::AudioRecorderController* WatchScreen::recorder()
{
    return dynamic_cast<wk::AudioRecorderController*>(interface->shownController());
}

wk::MediaPlayerController* WatchScreen::player()
{
    return dynamic_cast<wk::MediaPlayerController*>(interface->shownController());
}

std::string WatchScreen::folder()
{
    return fnd::Locations::appGroup();
}

// Valid only after showMain: the cast is dereferenced unchecked, so the root has to be the main
// controller.
watch::InterfaceController& WatchScreen::screen()
{
    return *dynamic_cast<watch::InterfaceController*>(interface->root());
}

// The limit of ten seconds is real time, not the time given to advance. The condition is tested
// before the deadline, so it gets one last look after the final sleep.
bool WatchScreen::pump(std::function<bool()> const& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        fnd::RunLoop::main().runUntilIdle();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void WatchScreen::setPhoneState(fnd::Value state)
{
    std::lock_guard lock(m_mutex);
    m_state = std::move(state);
}

void WatchScreen::setPhoneSilent(bool silent)
{
    std::lock_guard lock(m_mutex);
    m_silent = silent;
}

std::vector<std::string> WatchScreen::received()
{
    std::lock_guard lock(m_mutex);
    return m_words;
}

// Sends a marker and waits for its answer, relying on messages arriving in order: whatever the
// watch sent earlier is then in m_words. After two polls the log holds two updateWatchState and
// one marker, and the result just the two polls. Markers stay in the log that received() returns.
std::vector<std::string> WatchScreen::receivedUpToNow()
{
    int before;
    {
        std::lock_guard lock(m_mutex);
        before = m_markers;
    }
    bool answered = false;
    auto owner = std::make_shared<int>(0);
    watch::DefaultSession::shared().sendMessage(fnd::Dictionary { { "Command", "marker" } }, owner,
                                                [&](fnd::Value const&) { answered = true; }, {});
    EXPECT_TRUE(pump([&] { return answered; }));
    std::vector<std::string> words;
    // Taken only after the wait, since the phone's answering function needs this mutex to count
    // the marker.
    std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_markers, before + 1);
    for (auto const& w : m_words)
        if (w != "marker")
            words.push_back(w);
    return words;
}

void WatchScreen::advance(double seconds)
{
    fnd::RunLoop::main().runFor(seconds);
}

void WatchScreen::pollAndDraw(fnd::Value state)
{
    // Set before the poll goes out, because the phone reads m_state when the message arrives.
    setPhoneState(std::move(state));
    // The marker's answer comes after the poll's: once it is in, the poll's reply has been drawn.
    screen().updateState();
    receivedUpToNow();
    fnd::RunLoop::main().runUntilIdle();
}

fnd::Value WatchScreen::dumpOf(std::string const& name)
{
    // Layout runs first so that the description reflects changes made since the last pass. A name
    // that matches no view gives an empty value.
    window->layoutTree();
    auto* view = window->viewNamed(name);
    if (!view)
        return {};
    fnd::Dictionary out;
    view->describe(out);
    return out;
}

}
