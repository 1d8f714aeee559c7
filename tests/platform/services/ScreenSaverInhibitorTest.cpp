#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include "SessionBus.h"
#include "services/ScreenSaverInhibitor.h"

namespace {

// The desktop's screen saver on the private bus: it takes the name org.freedesktop.ScreenSaver and records each
// Inhibit (answering cookie 41) and UnInhibit it is sent.
class FakeScreenSaver {
public:
    explicit FakeScreenSaver(std::string const& address)
    {
        DBusError error;
        dbus_error_init(&error);
        m_connection = dbus_connection_open_private(address.c_str(), &error);
        EXPECT_NE(m_connection, nullptr) << (error.message ? error.message : "");
        if (!m_connection)
            return;
        // Registration has to precede the name request, and the filter is in place before the
        // thread starts dispatching, so no call is read without it.
        dbus_bus_register(m_connection, &error);
        EXPECT_EQ(dbus_bus_request_name(m_connection, "org.freedesktop.ScreenSaver", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error),
                  DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);
        dbus_error_free(&error);
        dbus_connection_add_filter(m_connection, &FakeScreenSaver::filter, this, nullptr);
        m_thread = std::thread([this] {
            // The 50 ms limit on each wait is what lets the loop notice m_stop when no messages
            // come.
            while (!m_stop && dbus_connection_read_write_dispatch(m_connection, 50)) {
            }
        });
    }
    ~FakeScreenSaver()
    {
        // The thread must have ended before the connection is closed, since its loop is still
        // using it.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_connection) {
            dbus_connection_close(m_connection);
            dbus_connection_unref(m_connection);
        }
    }

    std::vector<std::string> calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    // Runs on the dispatching thread. Calls it knows are answered here and reported as handled;
    // others are left to libdbus.
    static DBusHandlerResult filter(DBusConnection* connection, DBusMessage* message, void* data)
    {
        auto* self = static_cast<FakeScreenSaver*>(data);
        if (dbus_message_is_method_call(message, "org.freedesktop.ScreenSaver", "Inhibit")) {
            char const* name = nullptr;
            char const* reason = nullptr;
            dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &reason,
                                  DBUS_TYPE_INVALID);
            // Recorded before the reply is sent, so a caller that has its answer can count on
            // finding the call in the list.
            self->record(std::string("Inhibit ") + (name ? name : ""));
            DBusMessage* reply = dbus_message_new_method_return(message);
            dbus_uint32_t cookie = 41;
            dbus_message_append_args(reply, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
            dbus_connection_send(connection, reply, nullptr);
            dbus_message_unref(reply);
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        if (dbus_message_is_method_call(message, "org.freedesktop.ScreenSaver", "UnInhibit")) {
            dbus_uint32_t cookie = 0;
            dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
            self->record("UnInhibit " + std::to_string(cookie));
            DBusMessage* reply = dbus_message_new_method_return(message);
            dbus_connection_send(connection, reply, nullptr);
            dbus_message_unref(reply);
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }

    void record(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    DBusConnection* m_connection = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// The repeated setInhibited(true) sends nothing, and UnInhibit carries the cookie 41 that Inhibit
// was answered with. The list is read right after the inner block, so the last UnInhibit has to
// reach the saver before the inhibitor's destructor returns.
TEST(ScreenSaverInhibitor, InhibitsOnceAndGivesTheCookieBack)
{
    SessionBus bus;
    FakeScreenSaver saver(bus.address());
    {
        svc::ScreenSaverInhibitor inhibitor("VORN Murmurcase");
        inhibitor.setInhibited(true);
        inhibitor.setInhibited(true);
        EXPECT_TRUE(inhibitor.isInhibited());
        inhibitor.setInhibited(false);
        EXPECT_FALSE(inhibitor.isInhibited());
        inhibitor.setInhibited(true);
    }   // going away gives the held one back
    EXPECT_EQ(saver.calls(), (std::vector<std::string> { "Inhibit VORN Murmurcase", "UnInhibit 41",
                                                         "Inhibit VORN Murmurcase", "UnInhibit 41" }));
}

TEST(ScreenSaverInhibitor, WithoutABusNothingHappens)
{
    char const* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied because the pointer from getenv may no longer be valid once the variable is unset.
    std::string previous = saved ? saved : "";
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    svc::ScreenSaverInhibitor inhibitor("VORN Murmurcase");
    inhibitor.setInhibited(true);
    // With no bus to ask, the inhibitor must not claim to be holding anything.
    EXPECT_FALSE(inhibitor.isInhibited());
    if (saved)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
}

}
