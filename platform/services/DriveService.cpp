#include "services/DriveService.h"

namespace svc {

DriveService& DriveService::shared()
{
    static DriveService service;
    return service;
}

void DriveService::setAuthorizer(std::optional<GoogleAuthorization> authorization)
{
    m_authorizer = std::move(authorization);
}

}
