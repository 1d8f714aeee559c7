#include "VORNMurmurcase/cloudsync/DropboxClient.h"

namespace cloudsync {

namespace {

std::shared_ptr<DropboxClient>& slot()
{
    static std::shared_ptr<DropboxClient> client;
    return client;
}

}

std::shared_ptr<DropboxClient> sharedDropboxClient()
{
    return slot();
}

void setSharedDropboxClient(std::shared_ptr<DropboxClient> client)
{
    slot() = std::move(client);
}

}
