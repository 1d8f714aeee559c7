/*
 * Offers the app's playback on the D-Bus session bus as an MPRIS player, so that desktop media
 * controls can show and steer it. publish() stores a snapshot under a mutex and announces what
 * changed; a thread owned by Impl waits on the bus and answers property reads from that snapshot.
 * Commands travel the other way: handle() turns a method call into a remote control event and
 * posts it to the main loop. make() must finish the connection, the name and the object before the
 * thread starts, and Impl's destructor undoes them in reverse, joining the thread before the
 * connection closes.
 */
#include "services/MediaPlayerService.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>
#include <mutex>
#include <thread>

#include "foundation/RunLoop.h"
#include "ui/Application.h"

namespace svc {

namespace {

constexpr char const* kPath = "/org/mpris/MediaPlayer2";
constexpr char const* kRootInterface = "org.mpris.MediaPlayer2";
constexpr char const* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr char const* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr char const* kIntrospectableInterface = "org.freedesktop.DBus.Introspectable";
// A track id must be a valid object path even when nothing is loaded; MPRIS reserves this one for
// that case.
constexpr char const* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// What clients are told about the object. Keep it in step with handle(), appendProperty() and
// propertyNames(), which do the answering and do not read this text.
constexpr char const* kIntrospection = R"(<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="xml" type="s" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
    <method name="Set"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/></method>
    <signal name="PropertiesChanged"><arg type="s"/><arg type="a{sv}"/><arg type="as"/></signal>
  </interface>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition"><arg name="TrackId" type="o" direction="in"/><arg name="Position" type="x" direction="in"/></method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>
)";

// What the bus thread answers property reads from; written by publish() under the lock.
struct Published {
    // Already passed through validUtf8(), like the album, so both can go straight into a message.
    std::string title;
    std::string album;
    std::int64_t lengthMicros = 0;
    // True at publishedAt only; readers go through positionAt().
    std::int64_t positionMicros = 0;
    double publishedAt = 0;   // the main loop's clock
    double rate = 1;
    bool hasTrack = false;
    // Counts up when a track appears or its title changes, and forms the last part of the track
    // id.
    std::uint64_t track = 0;
    PlaybackStatus status = PlaybackStatus::Stopped;
    PlayerCapabilities capabilities;

    // The position at `now`: the published one, run on while playing.
    std::int64_t positionAt(double now) const
    {
        // Paused and stopped players stand still, and so does the position while the clock has not
        // moved past the time of publishing.
        if (status != PlaybackStatus::Playing || now <= publishedAt)
            return positionMicros;
        // Published at 10 s when the clock read 100, rate 1.5: at 102 the run is 2 * 1.5 * 1e6 =
        // 3000000, so the answer is 13000000. The length of the track is not a limit here.
        double run = (now - publishedAt) * rate * 1e6;
        if (!std::isfinite(run) || run < 0)
            return positionMicros;
        // Capping the run keeps the sum at about 9.0e18, below the 64-bit limit of about 9.22e18;
        // converting a larger double would be undefined.
        std::int64_t at = positionMicros + std::int64_t(std::min(run, 9.0e18 - double(positionMicros)));
        return at;
    }
};

// The words are the ones MPRIS defines for PlaybackStatus. A value outside the enum also comes out
// as "Stopped".
char const* statusName(PlaybackStatus s)
{
    switch (s) {
    case PlaybackStatus::Playing: return "Playing";
    case PlaybackStatus::Paused: return "Paused";
    case PlaybackStatus::Stopped: break;
    }
    return "Stopped";
}

// 2.5 seconds give 2500000. Missing, non-numeric, negative, infinite and NaN values all give 0, so
// callers need no check of their own.
std::int64_t micros(fnd::Value const& seconds)
{
    if (!seconds.isNumber())
        return 0;
    double s = seconds.doubleValue();
    if (!std::isfinite(s) || s <= 0)
        return 0;
    if (s > 9.0e12)   // beyond any record; keeps the product inside 64 bits
        s = 9.0e12;
    return std::int64_t(s * 1e6);
}

// libdbus rejects strings that are not UTF-8 by aborting the process: a file name from outside may be anything.
std::string validUtf8(std::string const& s)
{
    // The NUL test is separate because c_str() ends at the first NUL for the validator, which
    // would not see what follows.
    if (dbus_validate_utf8(s.c_str(), nullptr) && s.find('\0') == std::string::npos)
        return s;
    std::string out;
    for (unsigned char c : s)
        out += (c >= 0x20 && c < 0x7f) ? char(c) : '?';
    return out;
}

// `value` points at the value itself, which for strings and object paths means a pointer to the
// char pointer. `sig` must name the same type as `type`, and the variant is closed before anything
// else is appended to `it`.
void appendBasicVariant(DBusMessageIter* it, int type, char const* sig, void const* value)
{
    DBusMessageIter v;
    dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, sig, &v);
    dbus_message_iter_append_basic(&v, type, value);
    dbus_message_iter_close_container(it, &v);
}

void appendString(DBusMessageIter* it, std::string const& s)
{
    char const* c = s.c_str();
    appendBasicVariant(it, DBUS_TYPE_STRING, "s", &c);
}

void appendBool(DBusMessageIter* it, bool b)
{
    // dbus_bool_t is 32 bits wide and libdbus reads all of them, so the address of a one-byte bool
    // would not do.
    dbus_bool_t v = b;
    appendBasicVariant(it, DBUS_TYPE_BOOLEAN, "b", &v);
}

void appendDouble(DBusMessageIter* it, double d)
{
    appendBasicVariant(it, DBUS_TYPE_DOUBLE, "d", &d);
}

void appendInt64(DBusMessageIter* it, std::int64_t x)
{
    dbus_int64_t v = x;
    appendBasicVariant(it, DBUS_TYPE_INT64, "x", &v);
}

// The array is opened and closed even with nothing in it: its element type still has to be in the
// message.
void appendEmptyStrings(DBusMessageIter* it)
{
    DBusMessageIter v, a;
    dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "as", &v);
    dbus_message_iter_open_container(&v, DBUS_TYPE_ARRAY, "s", &a);
    dbus_message_iter_close_container(&v, &a);
    dbus_message_iter_close_container(it, &v);
}

// Leaves the entry open after the key. The caller must append exactly one variant and then close
// the entry on `dict`.
void openEntry(DBusMessageIter* dict, DBusMessageIter* entry, char const* key)
{
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, entry);
    dbus_message_iter_append_basic(entry, DBUS_TYPE_STRING, &key);
}

// Builds a variant holding a dictionary, so containers close from the inside out: entry,
// dictionary, variant. Without a track, only the track id is written.
void appendMetadata(DBusMessageIter* it, Published const& p)
{
    DBusMessageIter v, dict, entry;
    dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "a{sv}", &v);
    dbus_message_iter_open_container(&v, DBUS_TYPE_ARRAY, "{sv}", &dict);

    // Track 3 gives /org/mpris/MediaPlayer2/Track/3. Clients tell tracks apart by this path, so it
    // changes whenever the counter does.
    std::string track = p.hasTrack ? "/org/mpris/MediaPlayer2/Track/" + std::to_string(p.track) : kNoTrack;
    char const* trackC = track.c_str();
    openEntry(&dict, &entry, "mpris:trackid");
    appendBasicVariant(&entry, DBUS_TYPE_OBJECT_PATH, "o", &trackC);
    dbus_message_iter_close_container(&dict, &entry);
    if (p.hasTrack) {
        openEntry(&dict, &entry, "xesam:title");
        appendString(&entry, p.title);
        dbus_message_iter_close_container(&dict, &entry);
        openEntry(&dict, &entry, "xesam:album");
        appendString(&entry, p.album);
        dbus_message_iter_close_container(&dict, &entry);
        openEntry(&dict, &entry, "mpris:length");
        appendInt64(&entry, p.lengthMicros);
        dbus_message_iter_close_container(&dict, &entry);
    }
    dbus_message_iter_close_container(&v, &dict);
    dbus_message_iter_close_container(it, &v);
}

}

// The state shared by the bus thread and the thread that publishes. The name and identity are set
// before the thread starts and only read afterwards, so the mutex covers just `published`. libdbus
// keeps a raw pointer to this object as its handler data, so it must stay at one address.
struct MediaPlayerService::Impl {
    DBusConnection* connection = nullptr;
    std::string name;
    std::string identity;
    std::thread thread;
    // Looked at by the bus thread between waits of at most 100 ms.
    std::atomic<bool> stopping { false };
    std::mutex mutex;   // guards published
    Published published;
    // Lives as long as the main loop may still run what the bus thread posted.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    // The order matters. Clearing the alive flag first turns events already posted into no-ops;
    // the join then makes sure that no handler runs when the connection goes. The join can take
    // about 100 ms, the length of one wait. A private connection has to be closed before its last
    // reference is dropped.
    ~Impl()
    {
        *alive = false;
        stopping = true;
        if (thread.joinable())
            thread.join();
        if (connection) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
    }

    // The body of the bus thread. Incoming calls reach handle() from inside the dispatch. The loop
    // also ends when the connection is lost, because the dispatch call then returns false.
    void run()
    {
        while (!stopping && dbus_connection_read_write_dispatch(connection, 100)) {
        }
    }

    // Delivers the event on the main loop; a seek is a press of the seek key held for kSeekHoldSeconds.
    void deliver(ui::RemoteControlEvent event, std::optional<ui::RemoteControlEvent> release = std::nullopt)
    {
        // The posted lambda owns a share of the flag and does not capture `this`, so it can run
        // after Impl is gone and find the flag false.
        auto guard = alive;
        fnd::RunLoop::main().post([guard, event, release] {
            if (!*guard)
                return;
            ui::Application::shared().sendRemoteControlEvent(event);
            if (release) {
                // The flag is tested again on release, since the service may have gone while the
                // key was held.
                fnd::RunLoop::main().after(kSeekHoldSeconds, [guard, up = *release] {
                    if (*guard)
                        ui::Application::shared().sendRemoteControlEvent(up);
                });
            }
        });
    }

    // Appends one property as a variant, or returns false with nothing appended when the name is
    // unknown. It runs on the bus thread for reads and on the publishing thread for signals, and
    // it takes the mutex itself, so the caller must not hold it.
    bool appendProperty(DBusMessageIter* it, std::string const& interface, std::string const& property)
    {
        if (interface == kRootInterface) {
            if (property == "CanQuit" || property == "CanRaise" || property == "HasTrackList")
                appendBool(it, false);
            else if (property == "Identity")
                appendString(it, identity);
            else if (property == "SupportedUriSchemes" || property == "SupportedMimeTypes")
                appendEmptyStrings(it);
            else
                return false;
            return true;
        }
        if (interface != kPlayerInterface)
            return false;
        // Copies the snapshot and lets the lock go before building the message; all parts of the
        // metadata then come from the same publish().
        Published p;
        {
            std::lock_guard lock(mutex);
            p = published;
        }
        if (property == "PlaybackStatus")
            appendString(it, statusName(p.status));
        else if (property == "Rate")
            appendDouble(it, p.rate);
        else if (property == "MinimumRate" || property == "MaximumRate" || property == "Volume")
            appendDouble(it, 1.0);
        else if (property == "Metadata")
            appendMetadata(it, p);
        else if (property == "Position")
            appendInt64(it, p.positionAt(fnd::RunLoop::main().now()));
        else if (property == "CanGoNext")
            appendBool(it, p.capabilities.canGoNext);
        else if (property == "CanGoPrevious")
            appendBool(it, p.capabilities.canGoPrevious);
        else if (property == "CanPlay")
            appendBool(it, p.capabilities.canPlay);
        else if (property == "CanPause")
            appendBool(it, p.capabilities.canPause);
        else if (property == "CanSeek")
            appendBool(it, p.capabilities.canSeek);
        else if (property == "CanControl")
            appendBool(it, true);
        else
            return false;
        return true;
    }

    // The names GetAll walks through. Each must be known to appendProperty() for the same
    // interface. An unknown interface gives no names, and so an empty dictionary rather than an
    // error.
    static std::vector<char const*> propertyNames(std::string const& interface)
    {
        if (interface == kRootInterface)
            return { "CanQuit", "CanRaise", "HasTrackList", "Identity", "SupportedUriSchemes", "SupportedMimeTypes" };
        if (interface == kPlayerInterface)
            return { "PlaybackStatus", "Rate", "Metadata", "Volume", "Position", "MinimumRate", "MaximumRate",
                     "CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek", "CanControl" };
        return {};
    }

    // Sending takes a reference of its own, so ours is dropped at once; the same holds for the
    // other replies and signals.
    void sendError(DBusMessage* call, char const* name, std::string const& text)
    {
        DBusMessage* reply = dbus_message_new_error(call, name, text.c_str());
        dbus_connection_send(connection, reply, nullptr);
        dbus_message_unref(reply);
    }

    // The answer to a method without a result; the caller would otherwise wait until its call
    // timed out.
    void sendEmptyReply(DBusMessage* call)
    {
        DBusMessage* reply = dbus_message_new_method_return(call);
        dbus_connection_send(connection, reply, nullptr);
        dbus_message_unref(reply);
    }

    // Runs on the bus thread for messages to the player's object path. Every method call gets a
    // reply here, an error if nothing matches, and is reported as handled so that libdbus does not
    // answer it a second time.
    DBusHandlerResult handle(DBusMessage* msg)
    {
        // Signals and replies are not ours to answer; libdbus goes on with them.
        if (dbus_message_get_type(msg) != DBUS_MESSAGE_TYPE_METHOD_CALL)
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        // D-Bus lets a call leave out its interface. An empty one is accepted for Introspect and
        // the player's methods, but not for the properties or for Raise and Quit.
        std::string interface = dbus_message_get_interface(msg) ? dbus_message_get_interface(msg) : "";
        std::string member = dbus_message_get_member(msg) ? dbus_message_get_member(msg) : "";

        if (member == "Introspect" && (interface.empty() || interface == kIntrospectableInterface)) {
            DBusMessage* reply = dbus_message_new_method_return(msg);
            char const* xml = kIntrospection;
            dbus_message_append_args(reply, DBUS_TYPE_STRING, &xml, DBUS_TYPE_INVALID);
            dbus_connection_send(connection, reply, nullptr);
            dbus_message_unref(reply);
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        if (interface == kPropertiesInterface)
            return handleProperties(msg, member);

        using E = ui::RemoteControlEvent;
        if (interface == kPlayerInterface || interface.empty()) {
            std::optional<E> event;
            if (member == "Play")
                event = E::Play;
            else if (member == "Pause")
                event = E::Pause;
            else if (member == "PlayPause")
                event = E::TogglePlayPause;
            else if (member == "Stop")
                event = E::Stop;
            else if (member == "Next")
                event = E::NextTrack;
            else if (member == "Previous")
                event = E::PreviousTrack;
            // The reply says only that the event was posted; the app acts on it later, on the main
            // loop.
            if (event) {
                deliver(*event);
                sendEmptyReply(msg);
                return DBUS_HANDLER_RESULT_HANDLED;
            }
            if (member == "Seek") {
                dbus_int64_t offset = 0;
                DBusError error;
                dbus_error_init(&error);
                if (!dbus_message_get_args(msg, &error, DBUS_TYPE_INT64, &offset, DBUS_TYPE_INVALID)) {
                    // The message text belongs to the error, so it is used before the error is
                    // freed.
                    sendError(msg, DBUS_ERROR_INVALID_ARGS, error.message ? error.message : "Seek takes an offset");
                    dbus_error_free(&error);
                    return DBUS_HANDLER_RESULT_HANDLED;
                }
                // Only the sign of the offset counts: 1 and 5000000 microseconds both hold the
                // forward key for the same fixed time. Zero is answered without an event.
                if (offset > 0)
                    deliver(E::BeginSeekingForward, E::EndSeekingForward);
                else if (offset < 0)
                    deliver(E::BeginSeekingBackward, E::EndSeekingBackward);
                sendEmptyReply(msg);
                return DBUS_HANDLER_RESULT_HANDLED;
            }
            // The recorder has no absolute positions or URIs to open from outside; the calls are accepted and
            // do nothing, as the interface allows for a player that cannot.
            if (member == "SetPosition" || member == "OpenUri") {
                sendEmptyReply(msg);
                return DBUS_HANDLER_RESULT_HANDLED;
            }
        }
        // Both calls are answered and have no effect, in line with CanRaise and CanQuit, which
        // read false.
        if (interface == kRootInterface && (member == "Raise" || member == "Quit")) {
            sendEmptyReply(msg);
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        sendError(msg, DBUS_ERROR_UNKNOWN_METHOD, "No method " + interface + "." + member);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    // Get, GetAll and Set of the standard properties interface. Values come from appendProperty(),
    // so a single read and a full listing agree with each other and with the change signals.
    DBusHandlerResult handleProperties(DBusMessage* msg, std::string const& member)
    {
        DBusError error;
        dbus_error_init(&error);
        char const* interfaceC = nullptr;
        char const* propertyC = nullptr;
        if (member == "Get") {
            // The two strings point into msg: they are not freed here and are good only while it
            // lives.
            if (!dbus_message_get_args(msg, &error, DBUS_TYPE_STRING, &interfaceC, DBUS_TYPE_STRING, &propertyC,
                                       DBUS_TYPE_INVALID)) {
                sendError(msg, DBUS_ERROR_INVALID_ARGS, error.message ? error.message : "Get takes two names");
                dbus_error_free(&error);
                return DBUS_HANDLER_RESULT_HANDLED;
            }
            DBusMessage* reply = dbus_message_new_method_return(msg);
            DBusMessageIter it;
            dbus_message_iter_init_append(reply, &it);
            // The reply was made before the name was known to exist, so it is thrown away and an
            // error goes out in its place.
            if (!appendProperty(&it, interfaceC, propertyC)) {
                dbus_message_unref(reply);
                sendError(msg, DBUS_ERROR_UNKNOWN_PROPERTY, std::string("No property ") + propertyC);
                return DBUS_HANDLER_RESULT_HANDLED;
            }
            dbus_connection_send(connection, reply, nullptr);
            dbus_message_unref(reply);
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        if (member == "GetAll") {
            if (!dbus_message_get_args(msg, &error, DBUS_TYPE_STRING, &interfaceC, DBUS_TYPE_INVALID)) {
                sendError(msg, DBUS_ERROR_INVALID_ARGS, error.message ? error.message : "GetAll takes a name");
                dbus_error_free(&error);
                return DBUS_HANDLER_RESULT_HANDLED;
            }
            DBusMessage* reply = dbus_message_new_method_return(msg);
            DBusMessageIter it, dict, entry;
            dbus_message_iter_init_append(reply, &it);
            dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
            // The names come from propertyNames(), so the result of appendProperty() is not
            // checked; a key without a value would make the entry malformed.
            for (char const* name : propertyNames(interfaceC)) {
                openEntry(&dict, &entry, name);
                appendProperty(&entry, interfaceC, name);
                dbus_message_iter_close_container(&dict, &entry);
            }
            dbus_message_iter_close_container(&it, &dict);
            dbus_connection_send(connection, reply, nullptr);
            dbus_message_unref(reply);
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        // Refused without reading the arguments, as the introspection text lists all properties as
        // read-only.
        if (member == "Set") {
            sendError(msg, DBUS_ERROR_PROPERTY_READ_ONLY, "The player's properties are read-only");
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        sendError(msg, DBUS_ERROR_UNKNOWN_METHOD, "No method " + member);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    // PropertiesChanged with the named properties of the player, then Seeked when `seekedTo` is given.
    void signalChanged(std::vector<char const*> const& names, std::optional<std::int64_t> seekedTo)
    {
        // Seeked is queued ahead of any property change and also goes out alone. It carries the
        // new position because Position itself is not among the properties publish() announces.
        if (seekedTo) {
            DBusMessage* seeked = dbus_message_new_signal(kPath, kPlayerInterface, "Seeked");
            dbus_int64_t position = *seekedTo;
            dbus_message_append_args(seeked, DBUS_TYPE_INT64, &position, DBUS_TYPE_INVALID);
            dbus_connection_send(connection, seeked, nullptr);
            dbus_message_unref(seeked);
        }
        // With no names, the flush still pushes out a queued Seeked.
        if (names.empty()) {
            dbus_connection_flush(connection);
            return;
        }
        // The signal takes three arguments in a fixed order: the interface, the changed properties
        // with their values, and the names of those whose value is left out.
        DBusMessage* signal = dbus_message_new_signal(kPath, kPropertiesInterface, "PropertiesChanged");
        DBusMessageIter it, dict, entry, invalidated;
        dbus_message_iter_init_append(signal, &it);
        char const* interface = kPlayerInterface;
        dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &interface);
        dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
        // The values are read afresh from the snapshot, which publish() has already updated.
        for (char const* name : names) {
            openEntry(&dict, &entry, name);
            appendProperty(&entry, kPlayerInterface, name);
            dbus_message_iter_close_container(&dict, &entry);
        }
        dbus_message_iter_close_container(&it, &dict);
        // Left empty, since each changed property is sent with its new value.
        dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &invalidated);
        dbus_message_iter_close_container(&it, &invalidated);
        dbus_connection_send(connection, signal, nullptr);
        dbus_message_unref(signal);
        dbus_connection_flush(connection);
    }
};

MediaPlayerService::MediaPlayerService(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// Defined here, where Impl is a complete type, as the unique_ptr needs that to delete it.
MediaPlayerService::~MediaPlayerService() = default;

// Each step that fails returns null and drops impl, whose destructor closes whatever was opened;
// the thread does not exist yet at those points. `status` may be null.
std::unique_ptr<MediaPlayerService> MediaPlayerService::make(std::string const& name, std::string const& identity,
                                                             fnd::Status* status)
{
    auto fail = [&](std::string message) -> std::unique_ptr<MediaPlayerService> {
        if (status)
            *status = fnd::Status::failure(std::move(message));
        return nullptr;
    };
    // Done once for the process and before any connection is made, as the bus thread and the
    // publishing thread use the same one.
    static bool const threads = dbus_threads_init_default();
    if (!threads)
        return fail("D-Bus cannot run threads");

    auto impl = std::make_unique<Impl>();
    impl->name = std::string(kRootInterface) + "." + name;
    impl->identity = identity;
    DBusError error;
    dbus_error_init(&error);
    // The address is read on every call: libdbus's own session lookup remembers the first one for the process
    // and may try to start a bus of its own.
    char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address)
        return fail("No session bus: DBUS_SESSION_BUS_ADDRESS is not set");
    impl->connection = dbus_connection_open_private(address, &error);
    // A connection that opened but could not register is closed here and set to null, so the test
    // below covers both failures and the destructor has nothing left to close.
    if (impl->connection && !dbus_bus_register(impl->connection, &error)) {
        dbus_connection_close(impl->connection);
        dbus_connection_unref(impl->connection);
        impl->connection = nullptr;
    }
    if (!impl->connection) {
        std::string why = error.message ? error.message : "no session bus";
        dbus_error_free(&error);
        return fail("No session bus: " + why);
    }
    // Losing the bus should end the bus thread's loop, not the whole process.
    dbus_connection_set_exit_on_disconnect(impl->connection, false);
    // Without queueing, a name held by another program is reported at once and this call does not
    // wait in line for it.
    int owner = dbus_bus_request_name(impl->connection, impl->name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
    if (owner != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        // A taken name is not a D-Bus error, so error.message is null then and the text is made
        // here.
        std::string why = error.message ? error.message : "the name " + impl->name + " is taken";
        dbus_error_free(&error);
        return fail("Cannot take the bus name: " + why);
    }
    // libdbus wants a plain function, so the object comes back through the data pointer given at
    // registration.
    DBusObjectPathMessageFunction onMessage = [](DBusConnection*, DBusMessage* msg, void* data) {
        return static_cast<Impl*>(data)->handle(msg);
    };
    static DBusObjectPathVTable vtable {};
    vtable.message_function = onMessage;
    if (!dbus_connection_register_object_path(impl->connection, kPath, &vtable, impl.get()))
        return fail("Cannot register the player object");

    Impl* raw = impl.get();
    // Started last, when the name, identity and handler are in place. The raw pointer stays good
    // as impl moves into the service, because moving a unique_ptr does not move the object.
    impl->thread = std::thread([raw] { raw->run(); });
    if (status)
        *status = fnd::Status::success();
    return std::unique_ptr<MediaPlayerService>(new MediaPlayerService(std::move(impl)));
}

// Replaces the snapshot as a whole, compares it with the one before and signals only the
// differences, so publishing unchanged values repeatedly sends no property changes. An empty
// `info` means that there is no track.
void MediaPlayerService::publish(fnd::Dictionary const& info, PlaybackStatus status, PlayerCapabilities capabilities)
{
    auto value = [&](char const* key) -> fnd::Value const& {
        // Static, because the lambda returns a reference and a local would be gone by then.
        static fnd::Value const none;
        auto it = info.find(key);
        return it == info.end() ? none : it->second;
    };
    double now = fnd::RunLoop::main().now();
    std::vector<char const*> changed;
    std::optional<std::int64_t> seekedTo;
    {
        std::lock_guard lock(m_impl->mutex);
        Published& p = m_impl->published;
        // The old snapshot keeps its own time and rate, so positionAt(now) on it tells where
        // playback would be by now. Published at 10 s with the clock at 100 and rate 1, it expects
        // 15 s at 105: a new position of 15 s is plain progress, while 40 s is 25 s off and is
        // held against the tolerance.
        Published before = p;
        std::string title = validUtf8(value(ui::NowPlayingInfoCenter::kTitle).stringValue());
        bool hasTrack = !info.empty();
        // The title alone marks a new track. A change of album or length under the same title
        // keeps the id, yet still announces the metadata.
        if (hasTrack && (!p.hasTrack || title != p.title))
            ++p.track;
        p.hasTrack = hasTrack;
        p.title = title;
        p.album = validUtf8(value(ui::NowPlayingInfoCenter::kAlbumTitle).stringValue());
        p.lengthMicros = micros(value(ui::NowPlayingInfoCenter::kPlaybackDuration));
        p.positionMicros = micros(value(ui::NowPlayingInfoCenter::kElapsedPlaybackTime));
        fnd::Value const& rate = value(ui::NowPlayingInfoCenter::kPlaybackRate);
        // A missing, zero, negative or non-finite rate counts as 1; pausing is told through the
        // status, not through a rate of 0.
        p.rate = rate.isNumber() && std::isfinite(rate.doubleValue()) && rate.doubleValue() > 0 ? rate.doubleValue() : 1;
        p.publishedAt = now;
        p.status = status;
        p.capabilities = capabilities;

        if (p.status != before.status)
            changed.push_back("PlaybackStatus");
        // The title needs no test of its own, since a new one has already raised the track number.
        if (p.hasTrack != before.hasTrack || p.track != before.track || p.album != before.album
            || p.lengthMicros != before.lengthMicros)
            changed.push_back("Metadata");
        if (p.rate != before.rate)
            changed.push_back("Rate");
        auto const& a = p.capabilities;
        auto const& b = before.capabilities;
        if (a.canPlay != b.canPlay)
            changed.push_back("CanPlay");
        if (a.canPause != b.canPause)
            changed.push_back("CanPause");
        if (a.canGoNext != b.canGoNext)
            changed.push_back("CanGoNext");
        if (a.canGoPrevious != b.canGoPrevious)
            changed.push_back("CanGoPrevious");
        if (a.canSeek != b.canSeek)
            changed.push_back("CanSeek");
        // The same track somewhere else than where it had run to: a seek or a jump.
        if (p.hasTrack && before.hasTrack && p.track == before.track
            && std::llabs(p.positionMicros - before.positionAt(now)) > std::int64_t(kSeekToleranceSeconds * 1e6))
            seekedTo = p.positionMicros;
    }
    // Called after the lock is released: appendProperty() locks the same mutex, which is not
    // recursive, so calling it from inside the block would deadlock.
    m_impl->signalChanged(changed, seekedTo);
}

// The full name with the MPRIS prefix; the reference is good as long as the service lives.
std::string const& MediaPlayerService::busName() const
{
    return m_impl->name;
}

}
