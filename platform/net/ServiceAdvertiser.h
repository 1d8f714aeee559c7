#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace net {

// Advertises a service on the local network through the Avahi daemon (Bonjour's "_http._tcp." in "local.") for as
// long as the object lives. Where no daemon runs there is nothing to advertise with: make() answers null and the
// caller goes on without. Any thread; the daemon's answers come on a thread of the advertiser's own.
class ServiceAdvertiser {
public:
    // `name` "" is the machine's host name; a name taken on the network gets the daemon's alternative.
    static std::unique_ptr<ServiceAdvertiser> make(std::string const& type, std::string const& name,
                                                   std::uint16_t port);
    ~ServiceAdvertiser();
    ServiceAdvertiser(ServiceAdvertiser const&) = delete;
    ServiceAdvertiser& operator=(ServiceAdvertiser const&) = delete;

private:
    ServiceAdvertiser();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
