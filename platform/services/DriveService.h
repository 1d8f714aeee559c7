#pragma once
#include <optional>

#include "services/GoogleAuthorization.h"

namespace svc {

// The app's one Google Drive service. Its authorizer is the signed-in account's authorisation; signed in means it
// has one. Main thread.
class DriveService {
public:
    static DriveService& shared();

    void setAuthorizer(std::optional<GoogleAuthorization> authorization);
    std::optional<GoogleAuthorization> const& authorizer() const { return m_authorizer; }
    bool isAuthorized() const { return m_authorizer.has_value(); }

private:
    std::optional<GoogleAuthorization> m_authorizer;
};

}
