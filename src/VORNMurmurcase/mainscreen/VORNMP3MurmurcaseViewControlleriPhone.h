#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "VORNMurmurcase/audio/AudioViews/MeterViewController.h"
#include "VORNMurmurcase/library/LibraryState.h"
#include "VORNMurmurcase/library/iPublicUtility/MyMap.h"
#include "VORNMurmurcase/library/iPublicUtility/TTrackrInfo.h"
#include "VORNMurmurcase/mainscreen/ScreenStates.h"
#include "VORNMurmurcase/mainscreen/TrackList.h"
#include "VORNMurmurcase/settings/LkPasscodeView/LkPasscodeLockScreenManager.h"
#include "VORNMurmurcase/settings/LkPasscodeView/LkPasscodeViewController.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "ui/DocumentInteractionController.h"
#include "ui/UI.h"

class AudioController;
class BookmarkTabsController;
class BookmarkTabsControllerDelegate;
class VORNMP3MurmurcaseAppDelegate;
class ViewCelliPadMain;
class SliderWithProgress;
class AQLevelMeter;
class CALevelMeter;
class CategoriesController;
class BinScreenHost;
class FileRepresentation;
namespace cloudsync {
struct UpkeepAction;
class ICloudListKeeper;
class DropboxTransfer;
class DropboxTransferScreen;
class DropboxSync;
class DropboxSyncScreen;
class DropboxDeletions;
}
class LiveConnectClient;
class ODUploader;
class ODUploaderDelegate;
struct ODUploaderError;
struct LiveOperation;
class MailScreenLink;
namespace outgoing {
class MailRun;
}
namespace net {
class Reachability;
class HttpTask;
}
namespace gfx {
class Surface;
}
namespace outgoing {
class ZipWriter;
}
namespace svc {
class DriveService;
struct BoxItem;
class DriveTicket;
}

// Process-wide state beside the controller: the image set (1 dark skin, 0 light skin), the system font at the
// label size for measuring shortened titles, and the OneDrive client the view load keeps (export subsystem).
extern std::int32_t skin_number;
extern ui::Font const defaultFont;
extern std::shared_ptr<LiveConnectClient> liveClient;

// What the record list and the rows read of the FTP sender while it uploads; the sender of the export subsystem
// implements it.
class FtpSenderStatus {
public:
    virtual ~FtpSenderStatus() = default;
    virtual bool isSending() const = 0;
    // The transfer aborts at its next callback.
    virtual void setIsCancel(bool cancel) = 0;
    // Stops the progress display and tells the person the sending was cancelled.
    virtual void cancelSending() = 0;
};

// The one main screen controller and the hub of the app: it owns the record list and its table, creates the audio
// controller and is the screen the audio controller drives. Subsystems add their operations to this class in
// files of their own (a file per feature, named for the class and the feature) and use its state directly; the
// members below are grouped by feature. The bookmarks screen and the iPad screen are subclasses; steps that must
// not run for the bookmarks screen test for this exact class. Main thread only, except where a member says so.
class VORNMP3MurmurcaseViewControlleriPhone : public ui::ViewController,
                                              public ScreenStates,
                                              public ui::TableViewDataSource,
                                              public ui::TableViewDelegate,
                                              public ui::AlertViewDelegate,
                                              public ui::DocumentInteractionControllerDelegate,
                                              public MeterViewController,
                                              public LkPasscodeLockScreenManagerDelegate,
                                              public LkPasscodeViewControllerDelegate {
public:
    using TrackPtr = std::shared_ptr<TTrackrInfo>;

    // --- Creation (initWithDelegate:, awakeFromNib2) -----------------------------------------------------------
    // The delegate is not owned; it may be null in tests.
    explicit VORNMP3MurmurcaseViewControlleriPhone(VORNMP3MurmurcaseAppDelegate* delegate);
    ~VORNMP3MurmurcaseViewControlleriPhone() override;
    char const* className() const override { return "VORNMP3MurmurcaseViewControlleriPhone"; }

    // The one audio controller, created on the first call and kept for the whole run.
    static AudioController& getAudioController();
    // The process-wide lock of the iCloud list processing (created before any iCloud query runs).
    static std::mutex& mutexCloud();
    // free bytes of the file system that holds the home folder.
    static float print_free_memory();
    // Draws `text` into the label's layer, each of `ranges` (its last occurrence) in its font and colour;
    // alignment -1 left, 1 right, otherwise centred.
    static void setMultiColorAndFontText(std::string const& text, std::vector<std::string> const& ranges,
                                         ui::Label& label, std::vector<std::string> const& fonts,
                                         std::vector<ui::Color> const& colors, int alignment);

    std::int32_t eAudioState() const;
    void reinitAudioSession();
    // Audio state 0, not playing inside a closed recording pause and not in audio-edit mode.
    bool isStopState() const;
    // The reachability monitor's change: 1 Wi-Fi, 2 cellular, 0 not reachable.
    void checkNetworkStatus(int status);
    void dissmisPopOver(fnd::Notification const&);

    // The view: the outlets of the screen layout with their names. Their frames come with the layout.
    void loadView() override;

    // --- Record list (i_files) ---------------------------------------------------------------------------------
    TrackList i_files;
    std::int64_t selected = -1;
    std::int32_t playingTrackInd = -1;
    std::int64_t expended = -1;
    std::string strFolderName;
    std::string strCategoryName;
    MyMap i_files_categories;
    std::int32_t eHowToSort = 1;          // 1 name, 2 duration, 3 size, 4 creation date, 5 extension
    bool isReverseSelf = false;
    std::string strLastSelected;          // "" none
    bool needRestoreLastTrack = false;
    bool wasloaded = false;
    bool wasImport = false;

    void setSelected(std::int64_t row) { selected = row; }
    void setEHowToSort(std::int32_t key) { eHowToSort = key; }
    void setExpended(std::int64_t row) { expended = row; }

    // Appends the records of the category lying in `folder` (the caller clears the list first), then starts the
    // duration pass.
    void updateTrackList2(std::string const& folder, std::string const& category);
    // Reads the durations of the items listed now on a background queue; a newer pass supersedes this one.
    void updatingDurationRecordedTracks();
    // One item's duration, on the calling thread.
    void updateDurationRecordedTrack(TTrackrInfo& item);
    void updateTableItems();
    void sortBy(std::int32_t key, bool reverse);
    void sortByWithoutReloadList(std::int32_t key, bool reverse);
    TrackPtr findTrackByPath(std::string const& path) const;
    std::int64_t getIndTrackByPath(std::string const& path) const;
    void addRecordTrack(std::string const& path, bool recSign);
    void updateRecordedTrack(TTrackrInfo& item);
    void updateRecordedTr2();
    void importTrack(std::string const& path, bool update);
    void importTrackToCategory(std::string const& path, std::string const& category);
    void clearList();
    void refreshList();
    // The waiting import at the end of a list load; false when the replace question is shown.
    bool finishWaitingImport();
    // Whether the record file belongs to the category ("All" holds every record).
    bool belongsTheTrack(std::string const& fileName, std::string const& category) const;

    // --- Selection and row expansion -------------------------------------------------------------------------
    virtual void selectItem(std::int64_t row);
    void selectItem_withAnimation(std::int64_t row, bool animated);
    virtual void selectItemWithoutScroll(std::int64_t row);
    void selectItemR();
    void selectRecordingICloud(bool scroll);
    void expandCell();
    void tauchsongLable();
    void reloadMainList(fnd::Notification const&);
    // Any upload, Dropbox transfer or photo-library export running.
    bool isTransferBusy() const;

    // --- Rows ------------------------------------------------------------------------------------------------
    std::shared_ptr<ViewCelliPadMain> labelCell;
    std::shared_ptr<ViewCelliPadMain> labelCellIpad;
    ui::Font font_track_iphone, font_time_iphone, font_date_iphone;
    ui::Font font_track_ipad, font_time_ipad, font_date_ipad;
    ui::Color track_color_iphone, time_color_iphone, date_color_iphone, highlighted_color_iphone,
        playing_color_iphone, recording_color_iphone;
    ui::Color track_color_ipad, time_color_ipad, date_color_ipad, highlighted_color_ipad, playing_color_ipad,
        recording_color_ipad;
    bool isBookmarkButtonEnabled = true;
    // The row layout resource: a new row with its labels, indicator and buttons wired to this controller.
    virtual std::shared_ptr<ViewCelliPadMain> loadRow();
    virtual void configureCell(ViewCelliPadMain& cell, ui::IndexPath indexPath);

    // Table data source and delegate.
    std::int64_t numberOfRows(ui::TableView&, std::int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    void willDisplayCell(ui::TableView&, ui::TableViewCell& cell, ui::IndexPath indexPath) override;
    double heightForRow(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<ui::IndexPath> willSelectRow(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView&, ui::IndexPath indexPath) override;
    bool canEditRow(ui::TableView&, ui::IndexPath indexPath) override;
    void commitEditingStyle(ui::TableView&, ui::CellEditingStyle style, ui::IndexPath indexPath) override;
    // Multi-select edit mode: the row's check flips, its row shows `checkImage` while checked.
    void toggleCheck(ui::TableView& table, ui::IndexPath indexPath, std::string const& checkImage);

    // Row buttons (the screens they open belong to export, bookmarks, editing and iCloud).
    void shareButtonCellPressed(ui::Control& sender);
    void addTimeButtonCellPressed(ui::Control& sender);
    void addPhotoButtonCellPressed(ui::Control& sender);
    void addNoteButtonCellPressed(ui::Control& sender);
    void editTimesCellPressed(ui::Control& sender);
    virtual void cellButtonPressed(ui::Control& sender);

    // --- Multi-select edit mode and the row menu (editing) ------------------------------------------------------
    bool editMode = false;
    std::vector<std::string> checksArray;   // "YES" / "NO" per row
    std::int32_t indexPopUpMode = -1;
    bool wasActionPopUp = false;
    bool isCheckbox_button_ON = false;
    std::int32_t editToolIndex = -1;
    // The record's full path beside the row in indexPopUpMode and editToolIndex: an answer acts on that record
    // only while it is still in the list ("" none).
    std::string indexPopUpPath;
    std::string editToolPath;
    // The last dialog or confirmation of this screen was left with its button 0 (the bookmarks screen reads it).
    bool wasPressedCancel = false;
    // The rename dialog "Edit name:" and the naming dialog "New Recording", pre-filled with `name` without its
    // extension; the caller sets editToolIndex and editToolPath first. Answered by clickedButtonAtIndex.
    void showDialog(std::string const& name);
    void showSaveDialog(std::string const& name);
    void segmentControlEnable();
    void updateToolBar();
    void deleteTracks();
    // The bottom toolbar of the mode (made at view load): delete, join, rename, send, open in, move.
    std::shared_ptr<ui::BarButtonItem> deleteButtonTool, compoundButtonTool, editButtonTool, sendButtonTool,
        openInButtonTool, moveToCategoryButtonTool;
    float delta = 0;   // main view height minus list height while the list fills the view
    void configureToolbarItems();
    void checkAction(ui::BarButtonItem* sender = nullptr);
    void hideControlsForEditMode(bool hide);
    void deleteTool(ui::BarButtonItem* sender = nullptr);
    void editTool(ui::BarButtonItem* sender = nullptr);
    void compoundTool(ui::BarButtonItem* sender = nullptr);
    // The list takes no edits: a transfer or (with Dropbox auto-save) a sync phase or Dropbox transfer runs.
    bool isListBusy() const;
    // The row menu of a long press: Edit, the send title, Move (not in "All") and Delete.
    std::shared_ptr<ui::LongPressGestureRecognizer> longPress;
    void onLongPress(ui::GestureRecognizer& recognizer);
    void edit();
    void move();
    void deleteFromMenu();
    void didHideEditMenu(fnd::Notification const&);
    // The menu's send title for a "SenderPreffered" value.
    static std::string sendTitle(std::int64_t senderPreffered);
    // Export: a single record or the checked ones sent, and "Open In".
    void send();
    void sendTool(ui::BarButtonItem* sender = nullptr);
    void openIn(ui::BarButtonItem* sender = nullptr);
    // The selected record sent (nothing without a selected row).
    void sendButton(ui::Control* sender = nullptr);
    // The send method chooser: Dropbox left out, "Open In" offered, a popover on the pad.
    void showViewControler_openIn_deviceiPhone(bool leaveOutDropbox, bool offerOpenIn, bool iPad);
    void setupDocumentControllerWithURL(std::string const& path);
    // Appends the bookmark files and data files of the queued records to mainArr (Dropbox export).
    void addBookamrksAndDataToCurrentArr();
    bool areNotificationsEnabled() const;
    // What every sender shares: the progress title (set only when its text changes), the end of a run (title,
    // counters, sendingIndex, the Send image, the toolbar) and its end message (an alert, or a notification in
    // the background). Texts are localisation keys; a message text is shown as it stands.
    void setSendProgress(std::int64_t current, std::int64_t count, int percent);
    void endSendRun();
    void showSendEndMessage(std::string const& titleKey, std::string const& messageText);
    // The senders' entry points, started by the dispatch and the chooser over mainArr (the Wi-Fi screen over its
    // own list of full paths). Each sender's own file defines its own.
    void sendMail();
    void sendMailZip();
    void showHTTPViewController(std::vector<std::string> const& paths);
    void sendSoundCloud();
    void sendGoogleDrive();
    void sendGoogleDriveZip();
    void stopSendingGoogleDrive();
    void sendSkyDrive();
    void sendBox();
    void sendEvernote();
    void sendPhotoAlbum();
    bool isSendingGoogleDrive = false;
    // Google Drive (export): the request under way (folder lookups, creations and the upload), the archives'
    // writer, and the steps of one record: app folder, category folder, upload.
    std::shared_ptr<svc::DriveTicket> ticketGoogleDrive;
    std::shared_ptr<outgoing::ZipWriter> driveZip;
    void startSendMethodGoogleDriveZip();
    void sendGoogleDriveNew();
    void uploadFileRootFolderID(std::string const& path, std::string const& rootFolderID);
    void uploadFileWithCategoryID(std::string const& path, std::string const& categoryID);
    // The main screen's alert answers (the import question among them).
    void clickedButtonAtIndex(ui::AlertView& alert, std::int64_t index) override;

    // --- Transport: paths, positions and modes ----------------------------------------------------------------
    std::string strPlayPathName;   // "" none
    float startAppendTime = 0;     // ms; -1 unset
    float stopAppendTime = 0;
    bool needStopForAppend = false;
    float insertToFullTime = 0;    // ms
    std::weak_ptr<TTrackrInfo> trInfInsert;
    bool isAppendActive = false;
    bool isInsertActive = false;
    std::int32_t eAppendMode = 3;
    bool isInserting = false;
    bool isInsertButton = false;
    std::int32_t startPlayRoute = -1;
    std::int32_t currentPlayRoute = -1;
    double tempTime = 0;           // seconds
    std::string shownRecordTime;   // the recording time text last set, and the second it shows (-1: none)
    std::int64_t shownRecordSecond = -1;
    float fullAvSpace = 0;         // bytes
    std::int32_t counterToCheckFullSpace = 0;
    std::int64_t backTimeRecord = 10;   // seconds
    std::int32_t counterOfSkeeps = 0;
    bool needUpdateSlider = true;

    std::string strRecordingPathName() const override { return m_strRecordingPathName; }
    void setStrRecordingPathName(std::string path) { m_strRecordingPathName = std::move(path); }
    bool isPlayStateForRecordPauseActive() const override { return m_isPlayStateForRecordPauseActive; }
    void setIsPlayStateForRecordPauseActive(bool on) { m_isPlayStateForRecordPauseActive = on; }

    // Audio-edit mode (editing). The range slider calls both; the bookmarks screen has its own time label.
    virtual void updateAppendTimes();
    virtual void refreshTimesForAppendState();
    void tauchClock();

    // Playback and its screen states (playback issue).
    void setStopStateAndPlayAgain();

    // Transport (main road). The actions of the buttons; a sender may be null (lock screen, watch, timers).
    virtual void playButtonAction(ui::Control* sender = nullptr);
    void stopButtonAction(ui::Control* sender = nullptr);
    void pausePlayButtonAction(ui::Control* sender = nullptr);
    void pauseRecordButtonAction(ui::Control* sender = nullptr);
    void prevButtonAction(ui::Control* sender = nullptr);
    void nextButtonAction(ui::Control* sender = nullptr);
    void prevButtonDown(ui::Control* sender = nullptr);
    void nextButtonDown(ui::Control* sender = nullptr);
    void prevButtonRelease(ui::Control* sender = nullptr);
    void nextButtonRelease(ui::Control* sender = nullptr);
    void startRewindTimer();
    void startForwardTimer();
    void rewind();
    void ffwd();
    void fastRewindScroll();
    void fastForwardScroll();
    void speedButtonAction(ui::Control* sender = nullptr);
    // The seek step of the n-th tick of a held Previous or Next, in seconds; 0 for a tick without a step.
    static int seekStepForTick(std::int32_t n);
    // The play order's random draw; tests replace it. Answers 0 to 2147483647.
    std::function<long()> randomSource;

    // --- Recording (main road) ---------------------------------------------------------------------------------
    // Every way of starting a recording comes here: the button, the lock screen, the watch, automatic recording.
    void recordButtonAction(ui::Control* sender = nullptr);
    // The request after the start tone.
    void performRec();
    // A new recording waits for the start tone; a second request meanwhile is ignored.
    bool isTonePending = false;

    // --- Timers (all on the main run loop; null while not running) ---------------------------------------------
    std::shared_ptr<fnd::Timer> progressTimer, rewTimer, ffwTimer, fastRewindScrollTimer, fastForwardScrollTimer,
        startRevForw, timerPlay, timerRecord, checkForFtpEndedTimer, timerDrBox;
    virtual void startProgressPlay();
    virtual void stopProgressPlay();
    void startProgressRecord();
    void stopProgressRecord();
    virtual void updatePlayProgressTime();
    void updateRecordProgressTime();
    void startTimerStopPlaying();
    void stopTimerStopPlaying();
    void startTimerStopRecording();
    void stopTimerStopRecording();
    void monitorPlaying();
    void monitorRecording();
    void blinkStateIndicator();
    // "m:ss,cc" or "hh:mm:ss,cc" for a position in seconds (hundredths from `progress`); "m:ss" or "hh:mm:ss".
    static std::string playTimeText(float seconds, float progress);
    static std::string recordTimeText(double seconds);
    // Whole minutes of recording that `freeBytes` hold at `kbps`, after `seconds`; none for a bit rate of 0 or less.
    static std::optional<std::int64_t> remainingMinutes(double freeBytes, double kbps, double seconds);
    static std::string remainingText(std::int64_t minutes);
    // remainingText in remainSpaseText (empty for none); on the iPad the long form in the info lines' colours.
    void showRemainingTime(std::optional<std::int64_t> minutes);

    // --- Settings mirrored from the settings store ------------------------------------------------------------
    bool isAutoDropBox = false;
    bool isNotFirstTimeRecord = false;
    bool needToAskNameFile = false;
    std::int32_t timeForPlay = 0;     // seconds
    bool isPlayTimerOn = false;
    std::int32_t timeForRecord = 0;   // seconds
    bool isRecordTimerOn = false;
    bool needToShowExtantionFile = false;
    bool isAutoRecording = false;
    bool isAdvancedMode = false;
    bool isNoShowInControlCentre = false;
    bool isIcloud = false;
    std::int32_t splitNum = 0;
    std::uint64_t chunkSizeSplit = 15000000;   // bytes per mail part; all ones: no split
    bool isRecordingToneOFF = false;
    bool isNetworkAlert = false;
    bool screenON = false;
    bool isPlayOtherApps() const override { return m_isPlayOtherApps; }
    void setIsPlayOtherApps(bool on) { m_isPlayOtherApps = on; }
    // The mail part size of a "splitNum" value; the default for values outside -1 to 5.
    static std::uint64_t chunkSizeForSplit(std::int64_t n);

    // Settings reactions (settings).
    void settingsWasChanged(fnd::Notification const&);
    void setDefaultSettings(fnd::Notification const&);
    // Re-sorts by eHowToSort and isReverseSelf (the arguments are not used) and keeps the same record selected.
    void sortFromSettings(std::int32_t key, bool reverse);
    // Removes the settings keys and the credentials; the shared audio session back to its default mode.
    void clearSettings();
    // The settings tab bar (Main, List, Send, About), presented from the navigation controller; none without one.
    void actionSettings();
    // Settings steps that would replace the recorder (a new format, a new probe) wait here while the audio state is
    // not 0, and run in order once it is.
    void runWhenAudioStopped(std::function<void()> step);
    std::vector<std::function<void()>> waitingSettingsSteps;
    std::shared_ptr<fnd::Timer> waitingSettingsTimer;
    // Takes a split index of -1 to 5 that differs from splitNum (0 to 5 also set the part size); false otherwise.
    bool applySplitIndex(std::int64_t index);
    // The alert that asks how to leave iCloud mode (tag 2; answered by the alert router).
    void showIcloudOffQuestion();
    // The iCloud key-value mirror of the shared settings (settings). writeIcloudKeys: the store's values win for
    // the keys it holds, the local ones are pushed for the others. updateCloudItems: the store's external change.
    // syncLater: a category map from another device replaces ours (10 s after it arrived).
    void writeIcloudKeys();
    void updateCloudItems(fnd::Notification const&);
    void syncLater(fnd::Data const& archive);

    // --- Screen and run flags ----------------------------------------------------------------------------------
    bool inBackground = false;
    bool isTopWindow = false;
    bool isIPad = false;
    bool internetActive = false;
    std::shared_ptr<net::Reachability> internetReachable;   // the monitor of the internet connection
    bool isShowingLandscapeView = false;
    bool isNeedResizeAfterBookamrkWindow = false;
    bool isCategoriesWindow = false;
    std::uint32_t soundFileObject = 0;
    VORNMP3MurmurcaseAppDelegate* mVORNMP3MurmurcaseAppDelegate = nullptr;   // not owned
    std::shared_ptr<ui::PopoverController> popoverController;

    // Background and foreground (main road).
    void registerForBackgroundNotifications();
    void becameForeground2(fnd::Notification const&);
    // The application delegate's one shared background task (its photoPostBackgroundTaskId), set by the delegate;
    // null without one. Not owned.
    ui::BackgroundTaskIdentifier* sharedBackgroundTask = nullptr;
    void storeLast();
    void restoreLastSelected();
    void restoreLast();
    void setInBackgroundFlag();
    void didBecomeActive();
    void clearInBackgroundFlag();

    // --- View life cycle (main road) ---------------------------------------------------------------------------
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The screen lays itself out again whenever its view moves or resizes while shown (the navigation bar comes
    // and goes with the states), so the controls keep their place from the screen's bottom.
    void viewDidLayoutSubviews() override;
    // Rotation. A device turn sets the landscape flag from the status bar; a size change redoes the layout while
    // this screen is on top and, when the turn ends, clears the meters and scrolls the selected row into view.
    void orientationChanged(fnd::Notification const&);
    void goNewLandscape();
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;
    void afterRotation();

    // --- Transfers (export) ------------------------------------------------------------------------------------
    std::shared_ptr<FtpSenderStatus> senderFtp;
    // FTP: checks the Send settings and starts the run over the full paths (false when a setting is missing);
    // deleteFtpSender2 takes the send state back when the run ends.
    bool sendFtp(std::vector<std::string> const& paths);
    void deleteFtpSender2();
    std::shared_ptr<void> soundCloudRequest;   // present while a SoundCloud upload runs
    std::int32_t sendingIndex = -1;
    bool isSendingSkyDrive = false;
    bool isSendingBox = false;
    bool isSendingEvernote = false;
    bool stopEvernoteWasPressed = false;   // the Evernote run was cancelled: its failure is not reported
    std::shared_ptr<void> evernoteNote;    // the Evernote run's note under way and the run's send image
    bool isSendMailAsZip = false;
    bool isSendGoogleDriveAsZip = false;
    bool isSendigToPhotoAlbum = false;
    // Photo library (export): each record of the run becomes a video; a saved video starts the next record.
    // assetExport is the cancel flag of the record's chain under way (null when none runs).
    std::shared_ptr<std::atomic<bool>> assetExport;
    void saveRecordingsIntoPhotoLib(std::string const& path, std::shared_ptr<gfx::Surface const> picture);
    void convertImagetoVideo(std::shared_ptr<gfx::Surface const> picture, std::string const& audioPath);
    void addAudioToVideo(std::string const& audioPath);
    void saveVideoToAlbum(std::string const& videoPath);
    void videoDidFinishSaving(std::string const& error);   // "" when saved
    std::shared_ptr<ui::DocumentInteractionController> docInteractionController;
    std::string strGain;
    void proceedMailSending2(fnd::Notification const&);
    // The Drive service takes the authorisation kept under "GoogleAuthorization" (none when absent).
    void loadDriveAuthorization();
    static svc::DriveService& driveService();   // the app's one Drive service
    void endAllBackgroundTasks(fnd::Notification const&);
    // OneDrive (export): the uploader of the run under way, the folder ids the folder walk found, the app-wide
    // client (created on the first call), the resume of a paused upload when the network is up, and the return
    // to the foreground's resume (at once online, through sendOneDr 5 s later offline).
    std::shared_ptr<ODUploader> uploader;
    fnd::Dictionary folderSkyDriveDictionary;
    static std::shared_ptr<LiveConnectClient> getLiveConnectClient();
    void sendOneDr();
    void resumeSkyDriveInForeground();
    // The OneDrive run (export/..._skydrive.cpp): the folder walk over the client's REST listings, then the
    // uploader; its callbacks reach the members below on the main thread through skyDriveDelegate.
    std::optional<std::string> sessionID;
    std::shared_ptr<ODUploaderDelegate> skyDriveDelegate;
    std::shared_ptr<net::HttpTask> skyDriveRequest;   // the listing under way
    void uploadFileToSkyDrive(std::string const& path);
    void checkFolderOnSkyDriveSide(std::string const& restPath, std::string const& userState);
    void liveOperationSucceeded(LiveOperation const& operation);
    void liveOperationFailed(LiveOperation const& operation);
    void responseOperationSucceeded(LiveOperation const& operation);
    void uploadFile(std::string const& path, std::string const& dest, std::string const& newFileName);
    void skyDriveUploadingDidStart();
    void skyDriveProgressUploading(std::int64_t sent, std::int64_t total);
    void skyDriveUploadingDidEnd(bool wasCanceled);
    void skyDriveUploadingError(ODUploaderError const& error, bool wasCanceled);
    void skyDriveResumeUploding();
    // The Box run (export/..._box.cpp): the app folder's id once found, the folder listed last, the upload and the
    // listing or creation under way.
    std::string VORN_ID;
    std::shared_ptr<std::vector<svc::BoxItem>> folderBoxItemsArray;
    std::shared_ptr<net::HttpTask> connectionUploding;
    std::shared_ptr<net::HttpTask> boxRequest;
    int boxNameClashes = 0;   // creations refused for a taken name since the last listing that found the folder
    void uploadFileToBox(std::string const& path);
    void fetchRootFolder();
    void createRootFolder();
    void fetchFolderItemsWithFolderID(std::string const& folderID);
    void createFolder(std::string const& name, std::string const& parantFolderID);
    void fetchFilesItemsWithFolderID(std::string const& folderID);
    void performTrackUpload(std::string const& path, std::string const& folderID, std::string const& newName);

    // --- Cloud sync (iCloud and Dropbox) -----------------------------------------------------------------------
    bool isDownlodingOrUploaDrBox = false;
    bool isSyncingDrBox = false;
    bool wasDropBoxSyncing = false;
    std::int32_t stateFileEN = -1;   // -1: no Dropbox sync phase
    std::shared_ptr<void> query;     // the metadata query
    std::vector<std::shared_ptr<FileRepresentation>> documents;
    FileRepresentationList iCloudFiles;          // null until the first gathering
    FileRepresentationList iCloudDeletedFiles;
    std::vector<std::string> arrMut;
    std::vector<std::string> arrMutDownload;
    std::string strLastSelectedICloud;   // "" none
    std::int32_t folderDepth = 0;
    bool needToCheckData = false;
    std::vector<std::string> mainArr;
    std::int64_t countToSendInit = 0;
    std::int64_t currentSendingInit = 0;
    void initializeiCloudAccess();
    void updateTrackListiCloud(std::string const& folder, std::string const& category);
    void didSelectItemAndMemorize(bool remember);
    void syncStart2();
    void syncStop2();
    void conflictMessage(fnd::Notification const&);
    // Sends the upload queue mainArr from currentSendingInit on, without a sync phase.
    void sendDropBox2WithoutAutoSync();
    // The Dropbox transfer engine over this screen's fields (cloudsync/DropboxTransfer.h), made on first use.
    cloudsync::DropboxTransfer& dropboxTransfer();
    std::shared_ptr<cloudsync::DropboxTransferScreen> dropboxTransferScreen;
    std::shared_ptr<cloudsync::DropboxTransfer> dropboxTransferEngine;
    // The two-way sync over the transfer (cloudsync/DropboxSync.h), made on first use; it goes before the transfer.
    cloudsync::DropboxSync& dropboxSync();
    std::shared_ptr<cloudsync::DropboxSyncScreen> dropboxSyncScreen;
    std::shared_ptr<cloudsync::DropboxSync> dropboxSyncEngine;
    // The Dropbox paths of records deleted to the bin, and their deletion queue (cloudsync/DropboxDeletions.h),
    // made on first use; it goes before the transfer.
    std::vector<std::string> dropboxDeletionPaths;
    cloudsync::DropboxDeletions& dropboxDeletions();
    std::shared_ptr<cloudsync::DropboxDeletions> dropboxDeletionsEngine;

    // --- Categories (library) ----------------------------------------------------------------------------------
    std::shared_ptr<CategoriesController> cat;
    void restoreCategories();
    void storeCategories();
    void sweepingCategories();
    // userInfo: [old name, new name].
    void renameCategory(fnd::Notification const&);
    // The controller's members that the library's operations work on, bound for one call.
    LibraryState libraryState();
    std::vector<std::string> getDeletedArray();
    void setIsCategoriesWindow(bool on) { isCategoriesWindow = on; }
    // Shows the category in the record list; the same category again only when forced.
    void loadCategory(std::string const& category, bool forseLoad);
    // The watch's choice: loadCategory without forcing, only while the audio controller's previous state is 0.
    void loadCateg(std::string const& category);
    // Moves the records chosen on this screen (the row menu's, else the checked ones) into the category.
    void moveToCategory(std::string const& category);
    // Open the categories screen in browse mode and in move mode.
    void actionCategory(ui::Control* sender = nullptr);
    void moveToCategTool(ui::Control* sender = nullptr);

    // --- Bin and renaming (library) ----------------------------------------------------------------------------
    // Moves the record with its bookmark file and data into the bin (the iCloud form finishes later).
    void deleteTrack(std::string const& path);
    // The rename dialogs' entry point; the refusals are alerts. `hidden` updates no screen; `forNew` names a
    // recording just made.
    void renameTrack(std::string const& oldPath, std::string const& newName, bool hidden, bool forNew);
    void renameTrackLocal(std::string const& oldPath, std::string const& newName, bool hidden, bool forNew);
    void renameTrackLocalWithoutDropBoxSync(std::string const& oldPath, std::string const& newName, bool hidden,
                                            bool forNew);
    void renameTrackiCloud(std::string const& oldPath, std::string const& newName, bool hidden, bool forNew);
    // The bookmark files of the iCloud container, live and binned (filled by the metadata query; null before).
    FileRepresentationList iCloudBookmarksFiles;
    // What the bin screen reads and changes of this controller.
    std::shared_ptr<BinScreenHost> binScreenHost();

    // --- Bookmarks ---------------------------------------------------------------------------------------------
    // The add-bookmark button and the second add action: addBookmark with the Time tab while a record is selected.
    void tauchAddBookmark(ui::Control* sender = nullptr);
    virtual void addAction(ui::Control* sender = nullptr);
    void addBookmark(int kind);   // 0 time, 1 photo, 2 text
    // Where a new bookmark goes by the audio state: its time and the record's duration (ms) and the bookmark file;
    // none when there is no record to mark. In state 0 without a valid `selected` the table's selected row is taken.
    struct NewBookmarkPlace {
        float timeMs;
        float durationMs;
        std::string bookmarkFile;
    };
    std::optional<NewBookmarkPlace> placeForNewBookmark();
    // Pushes the bookmarks screen of the record in `row` (its bookmark file in the root in force).
    void openBookmarksScreen(std::int64_t row);
    // Opens the bookmark editor for a new bookmark; tab 0 Time, 1 Photo, 2 Note.
    void startBookmarksTabs(float durationMs, float timeMs, std::string const& bookmarkFile, int tab);
    // The open bookmark editor (the navigation stack holds it), and its delegate's answers: Done adds the
    // bookmark with its note and photo files, Cancel closes the editor.
    std::weak_ptr<BookmarkTabsController> bookmarksTabBarController;
    // The editor is the top of this screen's navigation stack (its bar stays hidden meanwhile).
    bool isBookmarkEditorOnScreen();
    virtual void doneButton();
    virtual void cancelButton();
    // What the editor calls on this screen (made once, kept for the screen's life).
    BookmarkTabsControllerDelegate* bookmarkEditorDelegate();
    void bookmarkSaved(fnd::Notification const&);
    void addSpecialBookmark(fnd::Notification const&);
    // Bookmark files across record edits and renames (the work is lib::transitionBookmarks and its neighbours in
    // library/BookmarkFiles.h); transitionBookmarksFromFile and autoSaveToDropBoxBookmark are declared with the
    // editing calls below. The transition uses only the paths' last components: the bookmark files lie in the
    // root in force; `durFile` is not used.
    // Merges bookmark file B into A (the iCloud migration of a record).
    void updateBookmarkFile(std::string const& bookmarkFileA, std::string const& bookmarkFileB);
    // The bookmark file follows its record's rename; the first form also moves the Dropbox copy when auto-save is
    // on, the second is the Dropbox sync's own.
    void renameBookmarkLocal(std::string const& oldBookmarkFile, std::string const& newRecordName);
    void renameBookmarkLocalWithoutDropboxSync(std::string const& oldBookmarkFile, std::string const& newRecordName);

    // --- Editing ------------------------------------------------------------------------------------------------
    void editTimesWasSent(fnd::Notification const&);
    // Trim and cut of the selected record over the edit range: the confirmations "Trim" and "Cut", then the new
    // record beside the source (start and stop in seconds). The source never changes.
    void trimButton();
    void deleteMidlButton();
    void snipPart_forStopTime(float start, float stop);
    void deletePartAndSnipEnds(float start, float stop);
    // Result names handed out to edits that have not completed yet (base names without extension).
    std::vector<std::string> editNamesInFlight;
    // Joining: writes the record at `first` followed by `second` as a new record "A+B" (background work).
    void fileToAdd(std::string const& second, std::string const& first);
    // Adds the record file at `path` to the shown list, sorted, with its checks reset.
    void trt(std::string const& path);

    // --- Operations of other subsystems that editing calls -------------------------------------------------------
    // Bookmarks: the source's bookmarks carried into a cut (operation 1) or trimmed (0) record; times in ms.
    void transitionBookmarksFromFile(std::string const& source, std::string const& destination, float durFile,
                                     float startTime, float stopTime, int operation);
    // Dropbox auto-save of a record with its bookmark files, and of one bookmark file with its existing note and
    // photo files (audio state 0 only; a running upload takes them in turn, a sync phase takes nothing).
    void autoSaveToDropBox(std::string const& path);
    void autoSaveToDropBoxBookmark(std::string const& bookmarkPath);
    // iCloud: the metadata query stopped; the container's records copied into the local library; iCloud mode on.
    // The query's two passes replace the five iCloud lists on the main thread; the activity indicator covers the
    // list until the first gathering has finished.
    void setupAndStartQuery();
    void processFiles(fnd::Notification const&);
    void updateFilesFromiCloud(fnd::Notification const&);
    std::vector<std::string> getDeletedFullArray() const;
    // The shown list brought into line with an update pass's comparison, in the order it decided.
    void applyICloudUpkeep(std::vector<cloudsync::UpkeepAction> const& actions);
    FileRepresentationList iCloudBookmarksDataFiles;
    FileRepresentationList iCloudDeletedDataFiles;
    std::shared_ptr<ui::ActivityIndicatorView> iCloudActivity;
    std::shared_ptr<cloudsync::ICloudListKeeper> iCloudListKeeper;   // runs the passes and the list commands
    // The library's delete and rename in iCloud mode: the record's entry leaves (or changes its name in) the
    // iCloud list, and its row follows.
    void removeTrackFromiCloudListAndUpdate(std::string const& fileName);
    void replaceTrackFromiCloudListAndUpdate(std::string const& oldName, std::string const& newName);
    // Turns iCloud mode on after the switch-on was confirmed with the container present (settings).
    void iCloudToOn();
    // Moves the local library (records, bookmark files, bin, bookmark data) into the iCloud container and starts
    // the metadata query (cloud sync).
    void moveDocumentsToiCloud();
    void stopQuery();
    void copyDocumentsFromiCloud();
    void switchOnToinitializeiCloudAccess();
    void setIsIcloud(bool on) { isIcloud = on; }
    // Export: the split mail, the senders' stops, and the settings' Send and About tabs.
    void sendMailSplit();
    void stopSendingSoundCloud();
    void stopSendingSkyDrive();
    void stopSendingBox();
    void setIsSendingBox(bool on) { isSendingBox = on; }
    void stopSendingEvernote();
    void setIsSendingEvernote(bool on) { isSendingEvernote = on; }
    void stopSendingPhotoAlbum();
    void stopSendingToDropBox2();
    // Dropbox: the server deletions queued by deleted records.
    void startdeleteDropBoxServerFiles2();
    // The settings' Send tab and About tab in a tab bar, presented modally, the Send tab selected.
    void showSendSettingsTabs();
    // The mail run under way (export): its composer's link to this screen, and the split question's "Cancel".
    std::shared_ptr<outgoing::MailRun> mailRun;
    std::shared_ptr<MailScreenLink> mailLink;
    void cancelMailSplit();
    // The send state of a mail split (export).
    std::vector<std::string> splittedArr;
    std::int64_t currentSending = 0;
    std::int64_t countToSend = 0;
    // The navigation bar's left items: 0 Settings (trim in audio-edit mode), 1 Tools (cut), 2 Audio edit and, in
    // the mode, 3 insert. Made at view load.
    void loadEditBarItems();
    void settingsButton(ui::BarButtonItem* sender = nullptr);
    void toolsButton(ui::BarButtonItem* sender = nullptr);
    // Audio-edit mode on or off (not stored in the settings).
    void appendButton(ui::BarButtonItem* sender = nullptr);
    void appendButtonPressed(bool add);
    void setAnimationForEditAppendState(bool show);
    // Trim on (`show`) with cut off (`partly`); the insert item on or off.
    void showEditButtons(bool show, bool partly);
    void showInsertButton(bool enabled);
    // In audio-edit mode, the slider spans the newly selected record with both markers at its end.
    void refreshAppendStateDuringScroll();
    // The range slider shown and enabled over the whole selected record, both markers at its end (mode 1).
    void spanRangeSliderOverSelected();
    void insertButton(ui::BarButtonItem* sender = nullptr);
    // A merge of a take runs; no new take starts meanwhile (the take file has one name).
    bool isMergingInsert = false;
    // The item is the record being recorded into (states 4 and 2).
    bool isTheSameFile(TTrackrInfo const& item) const;
    // Overwriting from a point or over a range, and inserting a take: the 10 ms progress on progressTimer.
    void startProgressAppend();
    void updateAppendProgressTime();
    void stopAppendRecord();
    void startProgressInsert();
    void updateInsertProgressTime();
    void stopProgressInsert();
    void stopInsertRecord();
    // The stopped screen after a take; then the merge of the take into trInfInsert.
    void setStopStateForInsert();
    // Merges the take into the record at `seconds` on a global queue; the old audio is kept beside it.
    void insertInFile(std::string const& path, float seconds);
    // The slider as a position control: touch down, touch up, value changes while dragging.
    void sliderDown(ui::Control* sender = nullptr);
    virtual void sliderUp(ui::Control* sender = nullptr);
    void progressSliderMoved(ui::Control* sender = nullptr);
    // The slider's events to the actions above (view load).
    void connectProgressSlider();

    // --- Import ------------------------------------------------------------------------------------------------
    void importFile(fnd::Notification const&);
    // Converts the inbox file at `path` into a new record of the current format on a global queue; the inbox file
    // stays, and the person is told, when that fails.
    void convertAudio2(std::string const& path);
    // Any thread; one conversion at a time. 0 on success; a failure leaves no file at `destFile`.
    static std::int32_t convertAudio(std::string const& source, std::string const& destFile);
    // Adds an mp3 or wav file of the records folder to the list and the category shown.
    void importTrack2(std::string const& path);
    // The answer to the "Import track" question: 0 Stop, 1 Replace, 2 Keep Both. The main screen's alert handler
    // hands that alert's answers here.
    void answerImportQuestion(std::int64_t index);
    // Import steps that met a recording running or paused; they run once the audio state is back at 0.
    std::vector<std::function<void()>> waitingImportSteps;
    std::shared_ptr<fnd::Timer> waitingImportTimer;
    void runWhenNotRecording(std::function<void()> step);

    // --- Watch bridge ------------------------------------------------------------------------------------------
    void startRecordCommandWatch(fnd::Notification const&);
    void stopCommandWatch(fnd::Notification const&);
    void startPlayCommandWatch(fnd::Notification const&);
    void startNextCommandWatch(fnd::Notification const&);
    void startPrevCommandWatch(fnd::Notification const&);
    void startPlayPauseCommandWatch(fnd::Notification const&);
    void startRecordPauseCommandWatch(fnd::Notification const&);
    // WatchConnectivity: make this controller the default session's delegate and activate it; recordings an
    // earlier run could not convert are tried again.
    void activateWatchSession();
    // One row up (prev) or down (next) the list: while playing, play that record from its start; while stopped,
    // select it.
    void prevButtonWatch();
    void nextButtonWatch();
    // Tests: the phone's session listens on `socketPath` from the next activation on ("" for the default).
    static void useWatchSocketForTesting(std::string const& socketPath);

    // --- Passcode lock (settings) ------------------------------------------------------------------------------
    // Makes this screen the shared lock-screen manager's delegate when it has none.
    void becomeLockScreenDelegate();
    // The lock test of the view load (which first clears an "isSettings" a past run left on) and of entering the
    // background: with "isLock" on and a passcode stored, the lock comes up at once (over open settings too).
    enum class LockMoment { ViewLoad, EnteringBackground };
    void showLockScreenIfNeeded(LockMoment moment);
    ui::ViewControllerPtr lockScreenManagerPasscodeViewController(LkPasscodeLockScreenManager&) override;
    bool lockScreenManagerShouldShowLockScreen(LkPasscodeLockScreenManager&) override { return true; }
    // The lock screen's check. Wrong entries and the lockout are kept with the passcode, so a restart keeps them:
    // the third and every later wrong entry locks entry for 60 seconds.
    void passcodeViewController_authenticatePasscode(LkPasscodeViewController&, std::string const& passcode,
                                                     std::function<void(bool)> resultHandler) override;
    void passcodeViewControllerDidFailAttempt(LkPasscodeViewController&) override;
    std::uint32_t passcodeViewControllerNumberOfFailedAttempts(LkPasscodeViewController&) override;
    std::optional<fnd::Date> passcodeViewControllerLockUntilDate(LkPasscodeViewController&) override;
    void passcodeViewControllerDidAuthenticateOwner(LkPasscodeViewController&) override;
    void passcodeViewController_didFinishWithPasscode(LkPasscodeViewController&, std::string const&) override;

    // --- Screen states (playback; called by the audio controller) ----------------------------------------------
    void setRecordingState() override;
    void setRecordingResumingState() override;
    void setAppendState() override;
    void setInsertState() override;
    void setPauseRecordingState() override;
    void setPausePlayState() override;
    void setPauseStateForRecordPause() override;
    void setPlayState() override;
    void setPlayStateForRecordPause() override;
    void setPlayLastState() override;
    void setStopState() override;
    void howToPlayList() override;
    void setLevelSourceRecord(audio::CaptureQueue* queue) override;
    void setLevelSourcePlay(audio::Player* player) override;
    void showAlert(std::string const& title, std::string const& message) override;
    void initControls();
    void showAlertPhoneOn();
    void hiddenBarYES();
    void hiddenBarYESWihoutAnim();
    void hiddenBarNo();
    // Image names by the device and the skin; the speed, play-order ("" for none) and info line texts.
    static std::string stateImageName(std::string const& base);
    static std::string speedImageBase(double speed);
    static std::string howToPlayImageBase(std::int32_t order);
    static std::string infoLineText(std::int32_t kbps, double sampleRate, std::uint32_t channels, std::int32_t format);
    // The played (or else the recording) record's info line; the record name; the play-order indicator.
    void showInfoLine(bool played);
    void showRecordName(std::string const& path);
    void showHowToPlay();
    void showPlaying(bool insideRecordPause);
    void showRecording();
    void later(double delay, void (VORNMP3MurmurcaseViewControlleriPhone::*call)());

    // --- Outlets of the screen layout --------------------------------------------------------------------------
    std::shared_ptr<ui::TableView> listView;   // also trackList
    ui::TableView* trackList() const { return listView.get(); }
    std::shared_ptr<ui::Button> prevButton, pausePlayButton, playButton, stopButton, recordButton,
        pauseRecordButton, nextButton, speedButton, addBookmarkButton;
    std::shared_ptr<ui::Switch> thresholdSwitch;
    std::shared_ptr<AQLevelMeter> levelRecord;
    std::shared_ptr<CALevelMeter> levelPlay;
    std::shared_ptr<SliderWithProgress> progressBar2;
    std::shared_ptr<ui::Label> currentTime, songLable, infoTrack, infoTrackLandsacape, remainSpaseText;
    std::shared_ptr<ui::ImageView> indHowToPlay, playRecPauseInd;

    // --- Design and layout -------------------------------------------------------------------------------------
    // The level controls of the advanced mode; the pairs share a frame.
    std::shared_ptr<ui::Slider> volumeSlider, panSlider, gainSlider, shresholdSlider;
    std::shared_ptr<ui::ImageView> volumeIcon, panIcon, gainIcon, thresholdIcon;
    std::shared_ptr<ui::Label> volumeValueLable, panValueLable, recordGainValueLable, thresholdValueLable;
    ui::Color levelbg_color_iphone, panel_color_iphone, panel_info_static_text_iphone, time_color_bookmark_iphone;
    ui::Color levelbg_color_ipad, panel_color_ipad, panel_info_static_text_ipad;
    ui::Font font_clock_ipone, font_song_iphone, font_info_iphone, font_time_bookmark_iphone;
    ui::Font font_clock_ipad, font_song_ipad, font_info_ipad;
    // The skin (skin_number) on the screen, the bars and the app-wide control appearance; the transport images.
    virtual void setCommonAppearances();
    // The time, name, space and info labels in the panel colour and the device's fonts; the list clear.
    void dressPanelLabels(ui::Color panel, ui::Font const& clock, ui::Font const& song, ui::Font const& info);
    // After the skin setting changed: setCommonAppearances, then initNewDesChangedSkin.
    void updateSkin();
    // Observes the device's orientation changes, then initNewDesChangedSkin.
    virtual void initNewDes();
    // Labels, meters and the level controls dressed for the skin and the mode.
    virtual void initNewDesChangedSkin();
    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::LightContent; }
    // `text` cut at its end, three characters a round, with `replString` appended until it is narrower than
    // `width` (times 1.3 on the phone, 2 on the pad); none for none. Cuts fall between characters.
    static std::optional<std::string> stringByTruncatingStringWithFont(ui::Font const& font, double width,
                                                                       ui::LineBreakMode mode,
                                                                       std::optional<std::string> const& text,
                                                                       std::string const& replString);
    // Places every control for the orientation and mode; then the format line in the extended layouts.
    virtual void resize();
    void setLayoutIphonePortrate();
    void setLayoutIphoneLandscape();
    void setLayoutIphonePortrateExtended();
    void setLayoutIphoneLandscapeExtended();
    // The bookmarks screen's phone layout: the plain layouts outside advanced mode, else its own portrait and
    // landscape arrangements of the controls it has; then the format line.
    void resizeBookmarkIphone();

    // --- Control animations ------------------------------------------------------------------------------------
    void playAnimateControls();
    void recordAnimateControls();
    void stopAnimateControls();
    void setAnimationForCellButtonsRecPlay();
    void setAnimationForCellButtonsStop();

    // --- Lock-screen remote control ----------------------------------------------------------------------------
    bool canBecomeFirstResponder() const override { return true; }
    void initRemoteControls();
    void removeFromRemoteCentre();
    // Publishes, clears or keeps the Now Playing information by the audio state (not with isNoShowInControlCentre).
    void updateRemoteControls();
    // The information cleared, as a stop clears it, with what the stopped screen's controls allow.
    void clearRemoteControls();
    // remoteControlReceivedWithEvent: the lock screen's, the desktop's and the headset's transport keys.
    bool remoteControlReceived(ui::RemoteControlEvent event) override;

    // --- Level controls of the advanced mode --------------------------------------------------------------------
    // Makes the level-control outlets that the view does not have yet (the sliders with the ranges below, their
    // labels and icons, the recording meter), connects the sliders and the switch to their actions and makes
    // this screen the view controller of the meters it has. Gain 1 to 20 (1: none), pan -1 to 1, volume 1 to 2
    // (minus 1: the playback volume), threshold 0 to 1 on the meter scale.
    void loadLevelControls();
    void shresholdSliderAction(ui::Control* sender = nullptr);
    void thresUP(ui::Control* sender = nullptr);
    void gainSliderAction(ui::Control* sender = nullptr);
    void gainUP(ui::Control* sender = nullptr);
    void panSiderAction(ui::Control* sender = nullptr);
    void panUP(ui::Control* sender = nullptr);
    void volumeSliderAction(ui::Control* sender = nullptr);
    void volumeUP(ui::Control* sender = nullptr);
    // The threshold and gain controls, and the volume and pan controls, from the audio controller.
    void updateRecordingControls();
    void updatePlayingControls();
    // Voice activation on when it was off and off when it was on; the switch's form also moves the switch.
    void thresholdButtonAction(ui::Control* sender = nullptr);
    void thresholdSwitchAction(ui::Control* sender = nullptr);
    // true closes the recorder's gate (silence), false opens it; the recording indicator follows.
    void setPauseRecordingSmartState(bool silence) override;
    // Applies the stored "isAdvancedMode": the controls' set-up, the layout and the stopped screen.
    void updateAdvancedMode();
    // What the meters ask of this screen.
    bool meterInBackground() const override { return inBackground; }
    bool meterAdvancedMode() const override { return isAdvancedMode; }
    bool meterIsBookmarkScreen() const override;
    double meterScreenHeight() const override;
    bool isSmartPause() const override;
    float Threshold() const override;

protected:
    // For a subclass made from its own layout (the bookmarks screen): none of the main screen's creation steps.
    struct WithoutCreationSteps {};
    explicit VORNMP3MurmurcaseViewControlleriPhone(WithoutCreationSteps) {}
    // The creation steps shared with the subclasses that are created the same way.
    void awakeFromNib2();
    void registerObservers();
    void readSettings();

    // The row heights: normal and selected.
    virtual double rowHeight(bool tall) const { return tall ? 88 : 44; }
    virtual std::string rowIdentifier() const { return "ViewCell"; }
    // The pad's rows: fonts, colours, images and durations with hundredths.
    virtual bool usesPadRows() const { return false; }

    std::optional<ui::Rect> m_laidOutFrame;   // the view's frame at the last layout pass
    std::shared_ptr<BookmarkTabsControllerDelegate> m_bookmarkEditorDelegate;

private:
    void sortList(std::int32_t key, bool reverse, bool literalNames);
    void applyDurations(std::uint64_t generation, std::vector<std::pair<std::weak_ptr<TTrackrInfo>, float>> const& found);
    void buildPathIndex() const;
    void playSelected();
    void moveAppendRangeToSelected();
    void setRowButtons(ViewCelliPadMain& cell, std::int64_t row);
    void applyCheckMark(ViewCelliPadMain& cell, std::int64_t row);

    std::string m_strRecordingPathName;   // "" none
    bool m_isPlayStateForRecordPauseActive = false;
    bool m_isPlayOtherApps = false;

    std::uint64_t m_durationGeneration = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    // Full path (collation key) -> first row, for the list version it was built from; each indexed row's key and
    // item, so that rows added or removed at the end are indexed alone.
    mutable std::unordered_map<std::string, std::int64_t> m_pathIndex;
    mutable std::vector<std::pair<std::string, std::weak_ptr<TTrackrInfo>>> m_pathIndexRows;
    mutable std::optional<std::uint64_t> m_pathIndexVersion;
    mutable std::uint64_t m_pathIndexLayout = 0;
    mutable bool m_pathIndexIcloud = false;

    // Level controls of the advanced mode: clears the meters' pointer to this screen before the outlets go.
    struct MeterLink {
        VORNMP3MurmurcaseViewControlleriPhone* screen;
        ~MeterLink();
    } m_meterLink { this };
};

// --- Design and layout: the accent colour, 0 to 255 a component, read by every screen that draws in it ---------
extern float redText, greenText, blueText;
ui::Color accentColor();
