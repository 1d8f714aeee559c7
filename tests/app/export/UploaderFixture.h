#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeBitsServer.h"
#include "VORNMurmurcase/export/LiveConnectClient.h"
#include "VORNMurmurcase/export/ODUploader.h"
#include "foundation/Date.h"
#include "support/TempDir.h"

// Records what the uploader tells its owner. A test may act on a log line (to move the wall clock between two
// fragments, say).
class RecordingDelegate : public ODUploaderDelegate {
public:
    void uploadingError(ODUploaderError const& error, bool wasCanceled) override;
    void uploadingDidStart() override { events.push_back("start"); }
    void progressUploading(std::int64_t sent, std::int64_t total) override;
    void uploadingDidEnd(bool wasCanceled) override { events.push_back(wasCanceled ? "end:cancelled" : "end"); }
    void log(std::string const& line) override;
    void resumeUploding() override { ++resumes; }

    std::vector<std::string> events;
    std::vector<ODUploaderError> errors;
    std::vector<std::int64_t> progress;
    std::int64_t progressTotal = 0;
    std::vector<std::string> logs;
    int resumes = 0;
    std::function<void(std::string const&)> onLog;
};

// A sandbox with settings and keychain, a pinned wall clock, signed-in OneDrive tokens and the fake service.
class UploaderTest : public ::testing::Test {
protected:
    static constexpr char kUser[] = "ABC123";
    static constexpr char kFolder[] = "VORNMurmurcase/Meeting notes";

    UploaderTest();
    ~UploaderTest() override;

    // A file of `size` bytes of a repeating pattern, in the test folder.
    std::string writeFile(std::string const& name, std::uint64_t size);
    void setTokenExpiresIn(double seconds);
    std::shared_ptr<ODUploader> makeUploader();
    // Runs the upload to the end of its requests.
    void upload(ODUploader& uploader, std::string const& path, std::string const& name);

    testing_support::TempDir m_dir;
    fnd::Date m_now { 800000000 };
    FakeBitsServer m_server;
    std::shared_ptr<LiveConnectClient> m_client;
    RecordingDelegate m_delegate;
};
