/*
 * Asks the desktop's screen saver service over D-Bus to stay away and later takes the request
 * back. setInhibited() goes through Impl, which opens the connection when first needed and sends
 * one blocking call. The cookie from the Inhibit reply is both the handle that UnInhibit must
 * return and the record that an inhibition is held, so zero stands for none.
 */
#include "services/ScreenSaverInhibitor.h"

#include <cstdlib>

#include <dbus/dbus.h>

#include "foundation/Log.h"

namespace svc {

namespace {

constexpr char kService[] = "org.freedesktop.ScreenSaver";
constexpr char kPath[] = "/org/freedesktop/ScreenSaver";
constexpr char kInterface[] = "org.freedesktop.ScreenSaver";
constexpr int kAnswerTimeoutMs = 500;
constexpr char kReason[] = "Keep Screen ON";

}

struct ScreenSaverInhibitor::Impl {
    DBusConnection* connection = nullptr;

    // libdbus wants a private connection closed before its last reference goes.
    ~Impl()
    {
        if (connection) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
    }

    // Connects on first use; false without a bus.
    bool connect()
    {
        if (connection)
            return true;
        char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!address || !*address)
            return false;
        DBusError error;
        dbus_error_init(&error);
        connection = dbus_connection_open_private(address, &error);
        // A connection opened by address must register with the bus before it can send other
        // messages.
        if (connection && !dbus_bus_register(connection, &error)) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
            connection = nullptr;
        }
        if (!connection)
            fnd::logLine(std::string("The screen saver cannot be held off: ") + (error.message ? error.message : "no bus"));
        dbus_error_free(&error);
        return connection != nullptr;
    }

    // Sends the call and answers its reply, or null.
    DBusMessage* call(DBusMessage* message)
    {
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, message, kAnswerTimeoutMs, &error);
        // The blocking send leaves the caller's reference in place, so call() uses up the message
        // here, with or without a reply.
        dbus_message_unref(message);
        if (!reply)
            fnd::logLine(std::string("The screen saver did not answer: ") + (error.message ? error.message : "no reply"));
        dbus_error_free(&error);
        return reply;
    }
};

ScreenSaverInhibitor::ScreenSaverInhibitor(std::string applicationName)
    : m_impl(std::make_unique<Impl>()), m_name(std::move(applicationName))
{
}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    setInhibited(false);
}

void ScreenSaverInhibitor::setInhibited(bool on)
{
    // Equal states return before connect(), so destroying an object that holds nothing opens no
    // connection.
    if (on == isInhibited() || !m_impl->connect())
        return;
    if (on) {
        DBusMessage* message = dbus_message_new_method_call(kService, kPath, kInterface, "Inhibit");
        char const* name = m_name.c_str();
        char const* reason = kReason;
        dbus_message_append_args(message, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &reason, DBUS_TYPE_INVALID);
        if (DBusMessage* reply = m_impl->call(message)) {
            dbus_uint32_t cookie = 0;
            // A missing or zero cookie leaves isInhibited() false, and a later setInhibited(true)
            // asks again.
            if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID) && cookie != 0)
                m_cookie = cookie;
            dbus_message_unref(reply);
        }
    } else {
        DBusMessage* message = dbus_message_new_method_call(kService, kPath, kInterface, "UnInhibit");
        dbus_uint32_t cookie = m_cookie;
        dbus_message_append_args(message, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
        // Cleared before the call, so a release without an answer still counts as given back and
        // is not sent twice.
        m_cookie = 0;
        if (DBusMessage* reply = m_impl->call(message))
            dbus_message_unref(reply);
    }
}

}
