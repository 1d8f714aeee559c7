#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VORNMurmurcase/cloudsync/DropboxSync.h"
#include "VORNMurmurcase/cloudsync/DropboxTransfer.h"

namespace benchsupport {

// The app's screens as a Dropbox sync without a person sees them: nothing is shown, and the prompts and alerts
// that may not come are counted. Every record lies in `category`; what a bookmark file names is left to the bench.
struct QuietDropboxScreens : cloudsync::DropboxTransferScreen, cloudsync::DropboxSyncScreen {
    std::string documents;
    std::string category;
    int prompts = 0, alerts = 0;

    bool internetActive() override { return true; }
    std::string categoryOfFile(std::string const&) override { return category; }
    void setTitle(std::string const&) override {}
    void showSendImage(bool) override {}
    void updateToolBar() override {}
    void syncEnded() override {}
    void showAlert(std::string const&, std::string const&) override { ++alerts; }
    void showLoginAlert() override { ++alerts; }
    void showEndMessage(std::string const&, std::string const&) override { ++alerts; }
    void askUser(std::string const&, std::vector<std::string> const&, std::function<void(std::size_t)>) override
    {
        ++prompts;
    }
    void signOut() override {}

    std::string localFolder() override { return documents; }
    std::vector<std::string> dataFilesLinkedToBookmark(std::string const&, bool) override { return {}; }
    std::vector<std::string> filesToDeleteOnDropBox(std::string const&) override { return {}; }
    void renameTrackLocalWithoutDropBoxSync(std::string const&, std::string const&) override {}
    std::string timeStamp() override { return "2026121900:00:00"; }
    void syncBegan() override {}
    void log(std::string const&) override {}
};

// The main screen's Dropbox fields with a transfer and a sync over them, made by start(); whoever derives resets
// `sync`, then `transfer`, before its screens go.
struct QuietDropboxSync {
    std::vector<std::string> mainArr;
    std::int64_t countToSendInit = 0, currentSendingInit = 0;
    std::int32_t sendingIndex = -1, stateFileEN = -1;
    bool isDownlodingOrUploaDrBox = false, isAutoDropBox = true, isSyncingDrBox = false;
    std::shared_ptr<cloudsync::DropboxTransfer> transfer;
    std::shared_ptr<cloudsync::DropboxSync> sync;

    void start(QuietDropboxScreens& screens, cloudsync::DropboxTransfer::ApiSource source)
    {
        cloudsync::DropboxScreenFields fields { mainArr, countToSendInit, currentSendingInit, sendingIndex,
                                                isDownlodingOrUploaDrBox, isAutoDropBox, isSyncingDrBox, stateFileEN };
        transfer = cloudsync::DropboxTransfer::make(fields, screens, source);
        sync = cloudsync::DropboxSync::make(fields, screens, screens, *transfer, source);
    }
    bool idle() const { return !isSyncingDrBox && stateFileEN == -1 && !isDownlodingOrUploaDrBox; }
};

}
