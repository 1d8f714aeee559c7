/*
 * Drives a media player service from outside, over a session bus, and checks what arrives on
 * either side. The fixture brings up the bus, a first responder that records events, and the
 * service. Calls made with dbus-send go in through call() and property(), and the resulting
 * remote-control events reach the recorder once the main run loop is turned. In the other
 * direction, tests publish track info and read it back as properties, or hear it as signals on a
 * second bus connection. A test therefore has to turn the run loop before it judges the recorded
 * events.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SessionBus.h"
#include "foundation/RunLoop.h"
#include "services/MediaPlayerService.h"
#include "ui/Application.h"

namespace {

using E = ui::RemoteControlEvent;

// Stands where the main screen stands: the first responder that takes the remote-control events.
class EventLog : public ui::Responder {
public:
    bool canBecomeFirstResponder() const override { return true; }
    // Returning true reports the event as handled. Events are kept in arrival order, so a
    // begin/end pair can be compared as a sequence.
    bool remoteControlReceived(E event) override
    {
        events.push_back(event);
        return true;
    }
    std::vector<E> events;
};

// The members are built before the constructor body runs, so the bus is already up when make()
// looks for it. The destructor drops the service by hand, while the bus and the responder still
// exist.
class MediaPlayerServiceTest : public ::testing::Test {
protected:
    MediaPlayerServiceTest()
    {
        fnd::RunLoop::resetMainForTesting(true);
        ui::Application::resetForTesting();
        ui::Application::shared().beginReceivingRemoteControlEvents();
        // The log has to be first responder before any call is made, since it is the place where
        // the tests look for delivered events.
        m_log.becomeFirstResponder();
        fnd::Status status;
        m_service = svc::MediaPlayerService::make("murmurtest", "Murmurcase test", &status);
        // GoogleTest's ASSERT macros cannot be used in a constructor, so a failed make() is only
        // recorded here. Tests of this fixture therefore begin with ASSERT_TRUE(m_service) before
        // they touch the pointer.
        EXPECT_TRUE(status.ok) << status.message;
    }
    ~MediaPlayerServiceTest() override
    {
        m_service.reset();
        m_log.resignFirstResponder();
        ui::Application::shared().endReceivingRemoteControlEvents();
    }

    // A call from an outside client; the reply comes after the event is queued on the main loop.
    CommandResult call(std::string const& method, std::string const& args = "")
    {
        // With --print-reply, dbus-send waits for the answer and exits non-zero on an error reply,
        // which the bad-call test relies on. The timeout is in milliseconds, so a service that
        // does not answer costs five seconds, not a hung test.
        return runCommand("dbus-send --session --print-reply --reply-timeout=5000 --dest="
                          + m_service->busName() + " /org/mpris/MediaPlayer2 " + method + " " + args);
    }
    // Returns dbus-send's whole printed reply, type names included. Callers search it for text
    // such as "int64 10250000" or a quoted string, which checks the D-Bus type along with the
    // value.
    std::string property(std::string const& name)
    {
        auto r = call("org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player string:" + name);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }

    SessionBus m_bus;
    EventLog m_log;
    std::unique_ptr<svc::MediaPlayerService> m_service;
};

// The run loop is not turned while dbus-send waits for its reply, so the service has to answer
// without the main loop's help. The event must still be absent at that point and appear after
// runUntilIdle(), exactly once per call.
TEST_F(MediaPlayerServiceTest, TransportCallsBecomeRemoteControlEvents)
{
    ASSERT_TRUE(m_service);
    struct Case { char const* method; E event; };
    for (auto const& [method, event] : std::vector<Case> {
             { "Play", E::Play }, { "Pause", E::Pause }, { "PlayPause", E::TogglePlayPause }, { "Stop", E::Stop },
             { "Next", E::NextTrack }, { "Previous", E::PreviousTrack } }) {
        SCOPED_TRACE(method);
        // Each round starts from an empty log, so the comparison below also catches a doubled
        // event.
        m_log.events.clear();
        auto r = call(std::string("org.mpris.MediaPlayer2.Player.") + method);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(m_log.events.empty()) << "delivered off the main loop";
        fnd::RunLoop::main().runUntilIdle();
        EXPECT_EQ(m_log.events, std::vector<E> { event });
    }
}

// MPRIS gives Seek offsets in microseconds, so 5000000 is five seconds forward. The sign picks the
// direction, the begin event comes at once and the end event after the hold time; an offset of 0
// produces neither.
TEST_F(MediaPlayerServiceTest, SeekHoldsTheSeekKeyForTheHoldTime)
{
    ASSERT_TRUE(m_service);
    struct Case { char const* offset; std::vector<E> events; };
    for (auto const& [offset, events] : std::vector<Case> {
             { "5000000", { E::BeginSeekingForward, E::EndSeekingForward } },
             { "-5000000", { E::BeginSeekingBackward, E::EndSeekingBackward } },
             { "0", {} } }) {
        SCOPED_TRACE(offset);
        m_log.events.clear();
        auto r = call("org.mpris.MediaPlayer2.Player.Seek", std::string("int64:") + offset);
        ASSERT_EQ(r.status, 0) << r.output;
        fnd::RunLoop::main().runUntilIdle();
        if (!events.empty()) {
            EXPECT_EQ(m_log.events, std::vector<E> { events[0] });
            // At 0.9 of the hold time the end event must still be outstanding. The full hold time
            // run further down brings the total to 1.9 holds, well past the release.
            fnd::RunLoop::main().runFor(svc::MediaPlayerService::kSeekHoldSeconds * 0.9);
            EXPECT_EQ(m_log.events.size(), 1u) << "released too early";
        }
        fnd::RunLoop::main().runFor(svc::MediaPlayerService::kSeekHoldSeconds);
        EXPECT_EQ(m_log.events, events);
    }
}

// An argument of the wrong type, an unknown method and a write to a property must each give the
// client an error and leave the player alone.
TEST_F(MediaPlayerServiceTest, BadCallsGetErrorsAndNoEvent)
{
    ASSERT_TRUE(m_service);
    // Seek takes an int64; a string in its place has to be refused by type, before any direction
    // could be read from it.
    auto r = call("org.mpris.MediaPlayer2.Player.Seek", "string:far");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("InvalidArgs"), std::string::npos) << r.output;
    r = call("org.mpris.MediaPlayer2.Player.Rewind");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("UnknownMethod"), std::string::npos) << r.output;
    r = call("org.freedesktop.DBus.Properties.Set", "string:org.mpris.MediaPlayer2.Player string:Volume variant:double:0.5");
    EXPECT_NE(r.status, 0);
    // Two seconds of run loop give a wrongly queued event, or a delayed release of a seek, the
    // time to show up.
    fnd::RunLoop::main().runFor(2);
    EXPECT_TRUE(m_log.events.empty());
}

// Covers three states in turn: nothing published yet, a track playing, and a track taken away
// again with an empty dictionary.
TEST_F(MediaPlayerServiceTest, PublishedInfoIsWhatClientsRead)
{
    ASSERT_TRUE(m_service);
    EXPECT_NE(property("PlaybackStatus").find("\"Stopped\""), std::string::npos);
    // MPRIS reserves this object path for "no track", so the metadata has a track id even before
    // the first publish.
    EXPECT_NE(property("Metadata").find("/org/mpris/MediaPlayer2/TrackList/NoTrack"), std::string::npos);

    m_service->publish({ { ui::NowPlayingInfoCenter::kTitle, "Lecture 3.mp3" },
                         { ui::NowPlayingInfoCenter::kAlbumTitle, "Record | Work" },
                         { ui::NowPlayingInfoCenter::kPlaybackDuration, 125.5 },
                         { ui::NowPlayingInfoCenter::kElapsedPlaybackTime, 10.25 },
                         { ui::NowPlayingInfoCenter::kPlaybackRate, 1 } },
                       svc::PlaybackStatus::Playing);
    EXPECT_NE(property("PlaybackStatus").find("\"Playing\""), std::string::npos);
    std::string meta = property("Metadata");
    EXPECT_NE(meta.find("\"Lecture 3.mp3\""), std::string::npos) << meta;
    EXPECT_NE(meta.find("\"Record | Work\""), std::string::npos) << meta;
    // Seconds become microseconds on the bus: 125.5 s is 125500000. The elapsed 10.25 s is
    // likewise read as 10250000, since the run loop has not been run between publishing and
    // reading.
    EXPECT_NE(meta.find("int64 125500000"), std::string::npos) << meta;
    EXPECT_NE(property("Position").find("int64 10250000"), std::string::npos);

    m_service->publish({}, svc::PlaybackStatus::Stopped);
    EXPECT_NE(property("PlaybackStatus").find("\"Stopped\""), std::string::npos);
    meta = property("Metadata");
    // The old title has to be gone, which shows that publishing replaces the earlier info and does
    // not merge into it.
    EXPECT_EQ(meta.find("Lecture"), std::string::npos) << meta;
}

TEST_F(MediaPlayerServiceTest, TitleThatIsNotUtf8IsSentMended)
{
    ASSERT_TRUE(m_service);
    // libdbus aborts the process on invalid UTF-8; a file name can hold any bytes.
    m_service->publish({ { ui::NowPlayingInfoCenter::kTitle, std::string("Take\xff\xfe 1.wav") },
                         { ui::NowPlayingInfoCenter::kPlaybackDuration, -4.0 } },
                       svc::PlaybackStatus::Paused);
    std::string meta = property("Metadata");
    EXPECT_NE(meta.find("\"Take?? 1.wav\""), std::string::npos) << meta;
    EXPECT_NE(property("PlaybackStatus").find("\"Paused\""), std::string::npos);
}

TEST_F(MediaPlayerServiceTest, RootInterfaceAndIntrospection)
{
    ASSERT_TRUE(m_service);
    auto r = call("org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2 string:Identity");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Murmurcase test"), std::string::npos) << r.output;
    r = call("org.freedesktop.DBus.Introspectable.Introspect");
    EXPECT_EQ(r.status, 0) << r.output;
    // The element is matched as literal text: PlayPause takes no arguments, so it is written
    // self-closed. A change in the layout of the XML would fail here even if its meaning stayed
    // the same.
    EXPECT_NE(r.output.find("<method name=\"PlayPause\"/>"), std::string::npos) << r.output;
}

// The fixture's service already holds the bus name made from "murmurtest". A second make() must
// return null with a message, not a player that clients cannot reach.
TEST_F(MediaPlayerServiceTest, SecondPlayerOfTheSameNameIsRefused)
{
    ASSERT_TRUE(m_service);
    fnd::Status status;
    auto second = svc::MediaPlayerService::make("murmurtest", "again", &status);
    EXPECT_FALSE(second);
    EXPECT_FALSE(status.ok);
    EXPECT_FALSE(status.message.empty());
}

// Uses plain TEST, so no bus is started for it. libdbus finds the session bus through the
// environment variable, which is pointed at places where no bus can be reached.
TEST(MediaPlayerServiceNoBus, MakeFailsWithAReason)
{
    for (char const* address : { "", "unix:path=/nonexistent/murmurcase-bus" }) {
        SCOPED_TRACE(address);
        setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
        fnd::Status status;
        auto service = svc::MediaPlayerService::make("murmurtest", "none", &status);
        EXPECT_FALSE(service);
        EXPECT_FALSE(status.ok);
        EXPECT_NE(status.message.find("No session bus"), std::string::npos) << status.message;
    }
    // The variable belongs to the whole process; left set, the dead address would carry over into
    // tests that run later.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}

#include <chrono>

#include <dbus/dbus.h>

namespace {

// The Seeked signals and the names of changed properties a listener on the bus hears within `seconds`.
struct Heard {
    // Positions in microseconds, in the order the signals came.
    std::vector<std::int64_t> seeked;
    // Names from all PropertiesChanged signals heard, one after another; a property that changed
    // twice is listed twice.
    std::vector<std::string> changed;
    std::string interface;   // of the last PropertiesChanged
    std::string status;      // the last PlaybackStatus changed to
};

// A second client of the bus within the test process. Signals that arrive between two listen()
// calls wait on the connection, so a test can publish first and listen afterwards.
class Listener {
public:
    // A private connection is not shared with other libdbus users in the process, so the messages
    // popped here are not taken away from the service. Registering comes first because the bus
    // accepts nothing else from an unregistered client.
    explicit Listener(std::string const& address)
    {
        DBusError error;
        dbus_error_init(&error);
        m_connection = dbus_connection_open_private(address.c_str(), &error);
        EXPECT_TRUE(m_connection && dbus_bus_register(m_connection, &error)) << error.message;
        // The rule names the object path but no interface, so a single match covers both Seeked
        // and PropertiesChanged.
        dbus_bus_add_match(m_connection, "type='signal',path='/org/mpris/MediaPlayer2'", &error);
        dbus_connection_flush(m_connection);
        dbus_bus_name_has_owner(m_connection, "org.freedesktop.DBus", nullptr);   // the match is in place
    }
    ~Listener()
    {
        // libdbus requires a private connection to be closed before its last reference is dropped.
        dbus_connection_close(m_connection);
        dbus_connection_unref(m_connection);
    }
    Heard listen(double seconds)
    {
        Heard heard;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // Listens for the full time even after something was heard, which is what lets a test
        // claim that no further signal came. Reads wait at most 50 ms each, so the deadline is
        // overrun by little.
        while (std::chrono::steady_clock::now() < deadline) {
            dbus_connection_read_write(m_connection, 50);
            while (DBusMessage* msg = dbus_connection_pop_message(m_connection)) {
                DBusMessageIter it, dict, entry;
                if (dbus_message_is_signal(msg, "org.mpris.MediaPlayer2.Player", "Seeked")) {
                    dbus_int64_t at = 0;
                    dbus_message_get_args(msg, nullptr, DBUS_TYPE_INT64, &at, DBUS_TYPE_INVALID);
                    heard.seeked.push_back(at);
                } else if (dbus_message_is_signal(msg, "org.freedesktop.DBus.Properties", "PropertiesChanged")) {
                    DBusMessageIter variant;
                    char const* name = nullptr;
                    // PropertiesChanged carries an interface name, a dictionary of changed values
                    // and a list of invalidated names; the last is not read. The strings point
                    // into the message, so they are copied before it is released.
                    dbus_message_iter_init(msg, &it);
                    dbus_message_iter_get_basic(&it, &name);
                    heard.interface = name;
                    dbus_message_iter_next(&it);
                    dbus_message_iter_recurse(&it, &dict);
                    while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
                        dbus_message_iter_recurse(&dict, &entry);
                        char const* key = nullptr;
                        dbus_message_iter_get_basic(&entry, &key);
                        heard.changed.push_back(key);
                        if (std::string(key) == "PlaybackStatus") {
                            char const* value = nullptr;
                            // The entry's iterator stands on the key; one step on is the variant,
                            // which has to be entered before its string can be read.
                            dbus_message_iter_next(&entry);
                            dbus_message_iter_recurse(&entry, &variant);
                            dbus_message_iter_get_basic(&variant, &value);
                            heard.status = value;
                        }
                        dbus_message_iter_next(&dict);
                    }
                }
                // Popping hands over the reference to the message, so it is released here
                // whichever signal it was.
                dbus_message_unref(msg);
            }
        }
        return heard;
    }

private:
    DBusConnection* m_connection = nullptr;
};

// Title, duration and rate stay the same from call to call, so two publications differ in nothing
// but the elapsed time.
fnd::Dictionary lecture(double elapsed)
{
    return { { ui::NowPlayingInfoCenter::kTitle, "Lecture 3" },
             { ui::NowPlayingInfoCenter::kPlaybackDuration, 100.0 },
             { ui::NowPlayingInfoCenter::kElapsedPlaybackTime, elapsed },
             { ui::NowPlayingInfoCenter::kPlaybackRate, 1 } };
}

}

// A listener on the bus, as a desktop's sound menu is: it hears the player's PropertiesChanged signal.
TEST_F(MediaPlayerServiceTest, PublishingSignalsTheChangeToListeners)
{
    ASSERT_TRUE(m_service);
    Listener listener(m_bus.address());
    m_service->publish({ { ui::NowPlayingInfoCenter::kTitle, "Lecture 3" } }, svc::PlaybackStatus::Playing);
    Heard heard = listener.listen(1);
    EXPECT_EQ(heard.interface, "org.mpris.MediaPlayer2.Player");
    EXPECT_EQ(heard.status, "Playing");
}

TEST_F(MediaPlayerServiceTest, ThePositionRunsOnWhilePlayingAndAJumpIsASeek)
{
    ASSERT_TRUE(m_service);
    Listener listener(m_bus.address());
    svc::PlayerCapabilities playing { true, true, true, true, true };
    m_service->publish(lecture(10), svc::PlaybackStatus::Playing, playing);
    fnd::RunLoop::main().runFor(1.5);
    // Starting at 10 s, 1.5 s of run loop at rate 1 gives 11.5 s, that is 11500000 microseconds.
    // The match is on the exact figure.
    EXPECT_NE(property("Position").find("int64 11500000"), std::string::npos) << property("Position");

    // Published again where it had run to: no seek. Somewhere else: a seek, with the new position.
    m_service->publish(lecture(11.5), svc::PlaybackStatus::Playing, playing);
    m_service->publish(lecture(40), svc::PlaybackStatus::Playing, playing);
    Heard heard = listener.listen(0.5);
    // Of the publications so far, only the jump from 11.5 s to 40 s counts as a seek. This listen
    // also uses up the property changes of the playing phase, so the next one hears the pause
    // alone.
    EXPECT_EQ(heard.seeked, (std::vector<std::int64_t> { 40000000 }));

    // Paused, it stands; the status and what the controls can do changed, the track did not.
    svc::PlayerCapabilities paused { true, false, true, true, true };
    m_service->publish(lecture(40), svc::PlaybackStatus::Paused, paused);
    fnd::RunLoop::main().runFor(2);
    // The same two seconds that would have moved a playing track to 42 s leave the paused one at
    // 40 s.
    EXPECT_NE(property("Position").find("int64 40000000"), std::string::npos) << property("Position");
    EXPECT_NE(property("CanPause").find("boolean false"), std::string::npos);
    EXPECT_NE(property("CanPlay").find("boolean true"), std::string::npos);
    heard = listener.listen(0.5);
    EXPECT_TRUE(heard.seeked.empty());
    // The second capability went from true to false and is announced as CanPause. Metadata is
    // missing from the list because title and duration are as before.
    EXPECT_EQ(heard.changed, (std::vector<std::string> { "PlaybackStatus", "CanPause" }));
}
