/*
 * Builds the surroundings of the uploader tests and records what the uploader reports. The
 * constructor resets the sandbox and settings before it fills in tokens and user id, then makes a
 * client that talks to the fake server. Tests create a file and an uploader, run the upload until
 * the requests are done and read the delegate's lists.
 */
#include "UploaderFixture.h"

#include <fstream>

#include "foundation/DispatchQueue.h"
#include "foundation/Format.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"

void RecordingDelegate::uploadingError(ODUploaderError const& error, bool wasCanceled)
{
    errors.push_back(error);
    events.push_back("error:" + error.domain + ":" + std::to_string(error.code) + (wasCanceled ? ":cancelled" : ""));
}

void RecordingDelegate::progressUploading(std::int64_t sent, std::int64_t total)
{
    progress.push_back(sent);
    progressTotal = total;
}

void RecordingDelegate::log(std::string const& line)
{
    logs.push_back(line);
    if (onLog)
        onLog(line);
}

UploaderTest::UploaderTest()
{
    fnd::RunLoop::resetMainForTesting(true);
    fnd::Locations::setSandboxForTesting(m_dir.path() + "/sandbox");
    fnd::UserDefaults::resetStandardForTesting();
    fnd::Date::setNowForTesting(m_now);

    sec::KeychainItem(LiveConnectClient::kTokenKey).setData("FAKESECRET-tok-1");
    sec::KeychainItem(LiveConnectClient::kRefreshTokenKey).setData("FAKESECRET-ref-1");
    sec::KeychainItem(LiveConnectClient::kScopesKey).setData("wl.signin wl.skydrive_update");
    sec::KeychainItem(LiveConnectClient::kClientIdKey).setData("client-7");
    sec::KeychainItem(LiveConnectClient::kSecretKey).setData("FAKESECRET-s3cret&=");
    setTokenExpiresIn(3600);
    fnd::UserDefaults::standard().setString(ODUploader::kUserIdKey, kUser);

    OneDriveSettings settings;
    settings.storageURL = m_server.baseURL();
    settings.tokenURL = m_server.baseURL() + "/oauth20_token.srf";
    m_client = std::make_shared<LiveConnectClient>(settings, "initialize");
}

UploaderTest::~UploaderTest()
{
    // Pending work may still call the delegate or the server, both destroyed after this body.
    fnd::waitUntilIdle();
    fnd::Date::setNowForTesting(std::nullopt);
    fnd::Locations::setSandboxForTesting("");
}

std::string UploaderTest::writeFile(std::string const& name, std::uint64_t size)
{
    std::string bytes(size, '\0');
    // The second term shifts the pattern by one every 4099 bytes, so it does not simply repeat
    // every 251 bytes and a misplaced fragment shows.
    for (std::uint64_t i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + i / 4099) % 251);
    return m_dir.write(name, bytes);
}

void UploaderTest::setTokenExpiresIn(double seconds)
{
    // Counts from the pinned clock; a negative value gives an expired token.
    sec::KeychainItem(LiveConnectClient::kExpiresKey)
        .setData(fnd::stringWithFormat("%.3f", fnd::Date::now().adding(seconds).seconds));
}

std::shared_ptr<ODUploader> UploaderTest::makeUploader()
{
    auto uploader = ODUploader::make(m_client);
    // The uploader gets a plain pointer to a fixture member.
    uploader->setDelegate(&m_delegate);
    return uploader;
}

void UploaderTest::upload(ODUploader& uploader, std::string const& path, std::string const& name)
{
    uploader.uploadFile(path, kFolder, std::nullopt, name);
    fnd::waitUntilIdle();
}
