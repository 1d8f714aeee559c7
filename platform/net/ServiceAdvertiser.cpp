/*
 * Publishes one service through Avahi and moves it to another name when the wanted one is taken.
 * make() fills an Impl and creates a client on a threaded poll; clientChanged() calls publish()
 * when the daemon is running, and groupChanged() calls it again after a collision. The callbacks
 * hold a raw pointer to the Impl, so the destructor has to stop the poll's thread before it frees
 * anything.
 */
#include "net/ServiceAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include "foundation/Log.h"

namespace net {

struct ServiceAdvertiser::Impl {
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    std::string type;
    std::string name;
    std::uint16_t port = 0;

    // On the poll's thread (or in avahi_client_new before the thread runs).
    void publish(AvahiClient* c)
    {
        if (name.empty())
            name = avahi_client_get_host_name(c) ? avahi_client_get_host_name(c) : "VORN Murmurcase";
        // The group is made once and used again when the client reports running anew or a
        // collision calls for another name.
        if (!group)
            group = avahi_entry_group_new(c, &Impl::groupChanged, this);
        if (!group)
            return;
        // Empties the group first, so that a second round does not add the service beside the
        // entry of the first.
        avahi_entry_group_reset(group);
        if (avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                          name.c_str(), type.c_str(), nullptr, nullptr, port, nullptr) < 0 ||
            avahi_entry_group_commit(group) < 0)
            fnd::logLine("The Wi-Fi service could not be advertised: " +
                         std::string(avahi_strerror(avahi_client_errno(c))));
    }

    // Avahi may call this from inside avahi_client_new, when Impl's `client` is still null, so
    // publish() works with the handle passed in.
    static void clientChanged(AvahiClient* c, AvahiClientState state, void* self)
    {
        if (state == AVAHI_CLIENT_S_RUNNING)
            static_cast<Impl*>(self)->publish(c);
    }

    static void groupChanged(AvahiEntryGroup* g, AvahiEntryGroupState state, void* data)
    {
        auto* self = static_cast<Impl*>(data);
        if (state != AVAHI_ENTRY_GROUP_COLLISION)
            return;
        // For a taken "Lamp" Avahi proposes "Lamp #2"; the plain " 2" suffix serves only when it
        // returns null.
        char* other = avahi_alternative_service_name(self->name.c_str());
        self->name = other ? other : self->name + " 2";
        avahi_free(other);
        self->publish(avahi_entry_group_get_client(g));
    }
};

ServiceAdvertiser::ServiceAdvertiser() : m_impl(std::make_unique<Impl>()) {}

ServiceAdvertiser::~ServiceAdvertiser()
{
    // Stopping waits for the thread to end, so no callback runs while the client goes; the poll is
    // freed last because the client is built on it.
    if (m_impl->poll)
        avahi_threaded_poll_stop(m_impl->poll);
    if (m_impl->client)
        avahi_client_free(m_impl->client);   // frees the group with it
    if (m_impl->poll)
        avahi_threaded_poll_free(m_impl->poll);
}

std::unique_ptr<ServiceAdvertiser> ServiceAdvertiser::make(std::string const& type, std::string const& name,
                                                           std::uint16_t port)
{
    std::unique_ptr<ServiceAdvertiser> a(new ServiceAdvertiser);
    a->m_impl->type = type;
    a->m_impl->name = name;
    a->m_impl->port = port;
    a->m_impl->poll = avahi_threaded_poll_new();
    // An early return destroys `a`, whose destructor frees whatever had been made by then.
    if (!a->m_impl->poll)
        return nullptr;
    int error = 0;
    // Without a daemon this fails at once: there is then nothing to advertise with.
    a->m_impl->client = avahi_client_new(avahi_threaded_poll_get(a->m_impl->poll), AvahiClientFlags(0),
                                         &Impl::clientChanged, a->m_impl.get(), &error);
    if (!a->m_impl->client || avahi_threaded_poll_start(a->m_impl->poll) < 0)
        return nullptr;
    return a;
}

}
