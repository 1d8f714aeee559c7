/*
 * Plays the desktop's notification service on the session bus and records the notifications sent
 * to it. The constructor connects and claims the name, then starts a thread that runs serve()
 * until the destructor sets the stop flag. From then on that thread does the bus traffic, and the
 * list of received notifications is shared with callers under a mutex.
 */
#include "support/NotificationService.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <dbus/dbus.h>

namespace {

constexpr char kName[] = "org.freedesktop.Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";

DBusConnection* bus(void* c)
{
    return static_cast<DBusConnection*>(c);
}

// Steps on whether or not the argument was a string, so later arguments keep their positions;
// another type gives an empty string. The text belongs to the message and is copied out.
std::string nextString(DBusMessageIter& it)
{
    std::string out;
    if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) {
        char const* s = nullptr;
        dbus_message_iter_get_basic(&it, &s);
        out = s ? s : "";
    }
    dbus_message_iter_next(&it);
    return out;
}

// The "sound-name" hint of a Notify's a{sv}.
std::string soundHint(DBusMessageIter& hints)
{
    std::string sound;
    DBusMessageIter entry;
    dbus_message_iter_recurse(&hints, &entry);
    while (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter kv, value;
        dbus_message_iter_recurse(&entry, &kv);
        std::string key = nextString(kv);
        if (key == "sound-name" && dbus_message_iter_get_arg_type(&kv) == DBUS_TYPE_VARIANT) {
            dbus_message_iter_recurse(&kv, &value);
            sound = nextString(value);
        }
        dbus_message_iter_next(&entry);
    }
    return sound;
}

}

NotificationService::NotificationService()
{
    char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address)
        throw std::runtime_error("no session bus");
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* c = dbus_connection_open_private(address, &error);
    // Without queueing, a name that already has an owner gives another reply code and sets no
    // error, which is why the message below can be null.
    if (!c || !dbus_bus_register(c, &error)
        || dbus_bus_request_name(c, kName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        // Copied before dbus_error_free releases the text.
        std::string why = error.message ? error.message : "name taken";
        dbus_error_free(&error);
        if (c) {
            dbus_connection_close(c);
            dbus_connection_unref(c);
        }
        throw std::runtime_error("notification service: " + why);
    }
    // Stored before the thread starts, because serve() reads it first thing.
    m_connection = c;
    m_thread = std::thread([this] { serve(); });
}

NotificationService::~NotificationService()
{
    m_stop = true;
    // The thread has to be finished with the connection before it is closed. A private connection
    // must be closed explicitly before its last reference goes.
    m_thread.join();
    dbus_connection_close(bus(m_connection));
    dbus_connection_unref(bus(m_connection));
}

std::vector<NotificationService::Received> NotificationService::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void NotificationService::serve()
{
    DBusConnection* c = bus(m_connection);
    dbus_uint32_t nextId = 1;
    while (!m_stop) {
        // Waits at most 50 ms for traffic, so the stop flag is looked at again soon even on a
        // quiet bus. It also writes out replies queued by the previous round.
        dbus_connection_read_write(c, 50);
        while (DBusMessage* m = dbus_connection_pop_message(c)) {
            // Stays null for signals and other messages that are not method calls, which get no
            // answer.
            DBusMessage* reply = nullptr;
            if (dbus_message_is_method_call(m, kInterface, "GetServerInformation")) {
                reply = dbus_message_new_method_return(m);
                char const* texts[] = { "test-notifications", "tests", "1", "1.2" };
                dbus_message_append_args(reply, DBUS_TYPE_STRING, &texts[0], DBUS_TYPE_STRING, &texts[1],
                                         DBUS_TYPE_STRING, &texts[2], DBUS_TYPE_STRING, &texts[3], DBUS_TYPE_INVALID);
            } else if (dbus_message_is_method_call(m, kInterface, "Notify")) {
                Received r;
                DBusMessageIter it;
                dbus_message_iter_init(m, &it);
                r.appName = nextString(it);
                dbus_message_iter_next(&it);   // replaces_id
                dbus_message_iter_next(&it);   // icon
                r.summary = nextString(it);
                r.body = nextString(it);
                dbus_message_iter_next(&it);   // actions
                if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY)
                    r.soundName = soundHint(it);
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    // Recorded before the reply is sent, so a client that has its id can already
                    // find the notification in received().
                    m_received.push_back(r);
                }
                reply = dbus_message_new_method_return(m);
                // Ids start at 1 and a new one is given each time, as replaces_id is skipped.
                dbus_uint32_t id = nextId++;
                dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
            } else if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
                // An error reply lets a caller of another method fail at once and not wait for its
                // timeout.
                reply = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "not served");
            }
            if (reply) {
                dbus_connection_send(c, reply, nullptr);
                dbus_message_unref(reply);
            }
            dbus_message_unref(m);
        }
    }
}
