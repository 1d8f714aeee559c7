#pragma once
#include <functional>
#include <memory>
#include <string>

#include "foundation/Value.h"

namespace fnd {

struct Notification {
    std::string name;
    void const* object = nullptr;   // the sender, compared by address only
    Value userInfo;
};

// Named notifications. Handlers run on the posting thread, in registration order; the app posts on main.
// Registering twice delivers twice. An observer removed during a post gets no further deliveries.
class NotificationCenter {
public:
    using Handler = std::function<void(Notification const&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();

    // `sender` non-null: only notifications posted with that object reach the handler.
    void addObserver(void const* observer, std::string name, Handler handler, void const* sender = nullptr);
    void removeObserver(void const* observer);
    void removeObserver(void const* observer, std::string const& name);
    void post(std::string const& name, void const* object = nullptr, Value userInfo = {});
    void post(Notification const& notification);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
