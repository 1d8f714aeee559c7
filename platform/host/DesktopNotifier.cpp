/*
 * Shows notifications by calling the desktop's notification server through libdbus. Both public
 * methods first have Impl::connect() supply a usable connection, then pass a message to
 * Impl::call(), which blocks for the reply. The connection is kept between calls and replaced when
 * it is lost or the bus address changes. useDesktopNotifications() hooks both methods into the
 * application.
 */
#include "host/DesktopNotifier.h"

#include <cstdint>
#include <cstdlib>

#include <dbus/dbus.h>

#include "foundation/Log.h"
#include "ui/Application.h"

namespace host {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr int kAnswerTimeoutMs = 500;
constexpr char kMessageSound[] = "message-new-instant";

}

// Owns the connection; `address` is the one it was opened with, so connect() can tell when the
// environment names another bus.
struct DesktopNotifier::Impl {
    DBusConnection* connection = nullptr;
    std::string address;

    ~Impl() { drop(); }

    // A private connection has to be closed before its last reference is released. Clearing the
    // pointer makes a second call harmless and tells connect() to open a new one.
    void drop()
    {
        if (!connection)
            return;
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        connection = nullptr;
    }

    // Connects on first use and again when the bus went away or moved; false without a bus.
    bool connect()
    {
        char const* current = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!current || !*current) {
            drop();
            return false;
        }
        // The environment is read at each call, so a changed address drops the old connection even
        // if it is still up.
        if (connection && (address != current || !dbus_connection_get_is_connected(connection)))
            drop();
        if (connection)
            return true;
        DBusError error;
        dbus_error_init(&error);
        connection = dbus_connection_open_private(current, &error);
        // A privately opened connection must register with the bus before it can call other
        // services. If that fails, drop() leaves the pointer null, so the code below logs the
        // error and answers false.
        if (connection && !dbus_bus_register(connection, &error))
            drop();
        if (connection)
            address = current;
        else
            fnd::logLine(std::string("No session bus for notifications: ") + (error.message ? error.message : "no bus"));
        dbus_error_free(&error);
        return connection != nullptr;
    }

    // Sends the call (taken) and answers whether a reply that is no error came back.
    bool call(DBusMessage* message)
    {
        DBusError error;
        dbus_error_init(&error);
        // An error reply and a timeout both come back as a null reply, so either one counts as
        // failure.
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, message, kAnswerTimeoutMs, &error);
        // The reference is released whether or not the send succeeded, so callers must not use or
        // release the message afterwards.
        dbus_message_unref(message);
        dbus_error_free(&error);
        if (!reply)
            return false;
        dbus_message_unref(reply);
        return true;
    }
};

DesktopNotifier::DesktopNotifier(std::string applicationName)
    : m_impl(std::make_unique<Impl>()), m_name(std::move(applicationName))
{
}

DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::serverAnswers()
{
    if (!m_impl->connect())
        return false;
    return m_impl->call(dbus_message_new_method_call(kService, kPath, kInterface, "GetServerInformation"));
}

bool DesktopNotifier::notify(std::string const& body, bool withSound)
{
    if (!m_impl->connect())
        return false;
    DBusMessage* message = dbus_message_new_method_call(kService, kPath, kInterface, "Notify");
    if (!message)
        return false;
    char const* app = m_name.c_str();
    char const* icon = "";
    char const* summary = m_name.c_str();
    char const* text = body.c_str();
    // Zero replaces no earlier notification, and a timeout of -1 leaves the display time to the
    // server.
    dbus_uint32_t replaces = 0;
    dbus_int32_t timeout = -1;
    DBusMessageIter args, actions, hints;
    // The arguments must be appended in the order of the method's signature, susssasa{sv}i; a
    // different order or type would not match what the server expects.
    dbus_message_iter_init_append(message, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &app);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &summary);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &text);
    // With no actions to offer, the array is still opened and closed, because the signature needs
    // an empty one in this place.
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &actions);
    dbus_message_iter_close_container(&args, &actions);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints);
    if (withSound) {
        DBusMessageIter entry, value;
        char const* key = "sound-name";
        char const* sound = kMessageSound;
        // The hint is a dictionary entry holding a string key and a variant. Each container is
        // closed before the one around it, and `hints` is closed even when no sound was added.
        dbus_message_iter_open_container(&hints, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &value);
        dbus_message_iter_append_basic(&value, DBUS_TYPE_STRING, &sound);
        dbus_message_iter_close_container(&entry, &value);
        dbus_message_iter_close_container(&hints, &entry);
    }
    dbus_message_iter_close_container(&args, &hints);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &timeout);
    bool const shown = m_impl->call(message);
    if (!shown)
        fnd::logLine("The desktop did not take the notification");
    return shown;
}

void useDesktopNotifications(ui::Application& app, DesktopNotifier& notifier)
{
    // Both lambdas hold the notifier by reference, so it must outlive their use by the
    // application.
    app.setNotificationServerCheck([&notifier] { return notifier.serverAnswers(); });
    // Only whether a sound name is set matters here: any non-empty name asks for the same message
    // sound. The result of notify() is dropped, so a failure shows up only in the log.
    app.setNotificationPresenter(
        [&notifier](ui::LocalNotification const& n) { notifier.notify(n.alertBody, !n.soundName.empty()); });
}

}
