#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A desktop notification server for tests: owns org.freedesktop.Notifications on the session bus of
// DBUS_SESSION_BUS_ADDRESS (a private one, tests/platform/services/SessionBus) and answers GetServerInformation
// and Notify on a thread of its own, keeping what each Notify carried.
class NotificationService {
public:
    struct Received {
        std::string appName, summary, body, soundName;
    };

    NotificationService();   // returns once the name is owned; throws when it cannot be
    ~NotificationService();
    std::vector<Received> received() const;

private:
    void serve();

    void* m_connection = nullptr;
    std::atomic<bool> m_stop { false };
    mutable std::mutex m_mutex;
    std::vector<Received> m_received;
    std::thread m_thread;
};
