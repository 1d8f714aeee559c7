// activateWatchSession, the watch command operations (startRecordCommandWatch to startRecordPauseCommandWatch),
// prevButtonWatch, nextButtonWatch, useWatchSocketForTesting; the session's delegate (messages, state replies,
// received recordings).
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include <atomic>
#include <future>

#include <unistd.h>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/convert/FileConversion.h"
#include "VORNMurmurcase/library/Import.h"
#include "VORNMurmurcase/library/RecordNaming.h"
#include "VORNMurmurcase/library/iPublicUtility/MyMap.h"
#include "audio/AudioSession.h"
#include "foundation/Analytics.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/UserDefaults.h"
#include "watch/shared/WatchProtocol.h"
#include "watchlink/Session.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;
namespace wp = watchprotocol;

namespace {

// Connects the watch to the phone's screen: commands become notifications or direct reads of the
// screen, and recordings from the watch become records in the library. Messages reach WatchBridge
// on the session's queue, which posts work to the main thread and waits there only when the reply
// needs the screen's data. A received recording is staged, converted away from the main thread,
// then named, moved and listed on the main thread, and only after that is the watch told. A staged
// file remains until its record is in place, so activateWatchSession can take up unfinished ones
// at the next start.
void showMessage(std::string const& message)
{
    auto alert = std::make_shared<ui::AlertView>("", message, nullptr, fnd::localized("Ok"));
    alert->show();
}

// The session's delegate. Its calls arrive on the session's queue; everything that touches the screen runs on the
// main thread, where `screen` and `alive` are read and written.
class WatchBridge : public watchlink::SessionDelegate {
public:
    // A plain pointer that says nothing about whether the screen still exists, so it is to be
    // reached through liveScreen.
    C* screen = nullptr;
    std::weak_ptr<bool> alive;

    // Returns the screen only while its `alive` flag exists and is true, otherwise null. Work
    // posted to the main thread must call this when it runs, not when it is posted, since the
    // screen may go away in between.
    C* liveScreen() const
    {
        auto flag = alive.lock();
        return flag && *flag ? screen : nullptr;
    }

    void didReceiveMessage(watchlink::Session& session, fnd::Value const& message) override
    {
        dispatch(session, message, nullptr);
    }
    // Both message forms meet in dispatch. The form without a handler passes nullptr, so dispatch
    // has to test the handler before it replies.
    void didReceiveMessage_replyHandler(watchlink::Session& session, fnd::Value const& message,
                                        watchlink::ReplyHandler reply) override
    {
        dispatch(session, message, std::move(reply));
    }
    void didReceiveFile(watchlink::Session& session, watchlink::SessionFile const& file) override;
    void didFailToReceiveFile(watchlink::Session&, std::string const& fileName, fnd::Status const& error) override
    {
        fnd::log("A recording from the watch was refused (%s): %s", fileName, error.message);
    }

private:
    void dispatch(watchlink::Session& session, fnd::Value const& message, watchlink::ReplyHandler reply);
};

// The phone's one session. Never destroyed: its queue may still be calling the bridge as the process ends.
struct WatchLink {
    std::string socketPath;
    std::unique_ptr<watchlink::Session> session;
    // Lives as long as the WatchLink, so tasks that capture the bridge's `this` can still use it
    // after the screen has gone.
    WatchBridge bridge;
};

WatchLink& watchLink()
{
    static WatchLink* link = new WatchLink;
    return *link;
}

// Runs `work` on the main thread and waits for its answer; nullopt when the main loop drops it unrun.
template <typename R, typename F>
std::optional<R> onMainAndWait(F work)
{
    // Held by a shared pointer because a std::promise cannot be copied, and this keeps the posted
    // lambda copyable. This function must not be called on the main thread: it would block the
    // very loop that has to run the work.
    auto promise = std::make_shared<std::promise<R>>();
    auto answer = promise->get_future();
    fnd::RunLoop::main().post([promise, work]() mutable { promise->set_value(work()); });
    try {
        return answer.get();
    } catch (std::future_error const&) {
        return std::nullopt;
    }
}

// Posts the notification from the main thread, since its handlers work with buttons and the
// screen. The name is copied into a string so that the task owns it.
void postCommand(char const* notification)
{
    fnd::RunLoop::main().post([name = std::string(notification)] {
        fnd::NotificationCenter::defaultCenter().post(name);
    });
}

std::string displayName(std::string const& path, bool withExtension)
{
    std::string name = fnd::path::lastPathComponent(path);
    return withExtension ? name : fnd::path::deletingPathExtension(name);
}

// Cuts off the fraction, so 65.9 becomes 65. The value must fit into 32 bits, as C++ leaves the
// conversion of a larger one undefined.
std::int32_t toInt32(double value)
{
    return std::int32_t(value);
}

// The state reply's values, gathered on the main thread; nullopt in state 5.
std::optional<wp::PhoneState> phoneState(C& screen)
{
    auto& controller = C::getAudioController();
    std::int32_t state = controller.eAudioState();
    if (state < kAudioStopped || state > kAudioRecording)
        return std::nullopt;
    // A stopped screen with records but no selection gets its first row selected, so asking for
    // the state can change the screen. The reply then names a track, and Play has a row to work
    // on.
    if (state == kAudioStopped && screen.selected == -1 && !screen.i_files.empty()) {
        screen.setStopState();
        screen.setSelected(0);
        screen.selectItem_withAnimation(0, false);
        if (screen.playButton) {
            screen.playButton->setHidden(false);
            screen.playButton->setEnabled(true);
        }
    }
    wp::PhoneState out;
    out.audioState = wp::AudioState(state);
    out.countTracks = std::int32_t(screen.i_files.size());
    out.selected = std::int32_t(screen.selected);
    bool ext = screen.needToShowExtantionFile;
    switch (state) {
    case kAudioRecording:
    case kAudioRecordingPaused:
        out.trackName = displayName(controller.getFullFileName(), ext);
        // The record time and an item's duration are in milliseconds and are divided: 65400 is
        // sent as 65 seconds. The two play durations are passed on undivided.
        out.recordedTime = toInt32(controller.getCurrentRecordTime() / 1000);
        break;
    case kAudioPlaying:
    case kAudioPlaybackPaused:
        out.trackName = displayName(screen.strPlayPathName, ext);
        out.playTime = toInt32(controller.getCurrentPlayDuration());
        out.duration = toInt32(controller.getMaxPlayDuration());
        break;
    default:
        // Without a valid selected row, the track name and duration keep their defaults, while the
        // category name is still sent.
        if (screen.i_files.isValidRow(screen.selected)) {
            auto const& item = screen.i_files[std::size_t(screen.selected)];
            out.trackName = displayName(item->getFileName(), ext);
            out.duration = toInt32(item->duration() / 1000);
        }
        out.categoryName = screen.strCategoryName;
        break;
    }
    return out;
}

// Maps one message to its action and reply. For the simple commands the confirmation means that
// the command was accepted, not that it has run, as the work is only posted to the main thread.
void WatchBridge::dispatch(watchlink::Session&, fnd::Value const& message, watchlink::ReplyHandler reply)
{
    // Captures the handler by reference, so it may be used only before dispatch returns and must
    // not be handed to a posted task.
    auto answer = [&reply](fnd::Value value) {
        if (reply)
            reply(std::move(value));
    };
    wp::Command command = wp::commandOf(message);
    switch (command) {
    case wp::Command::Record:
        // The audio category is set in the same main-thread task as the notification and before
        // it, so the recording handler finds the session already switched to play and record. This
        // is why postCommand is not used here.
        fnd::RunLoop::main().post([] {
            audio::AudioSession::shared().setCategory(audio::SessionCategory::PlayAndRecord, 0);
            fnd::NotificationCenter::defaultCenter().post("startRecordCommandWatch");
        });
        answer(wp::makeConfirmation(command));
        return;
    case wp::Command::Stop:
        postCommand("stopCommandWatch");
        answer(wp::makeConfirmation(command));
        return;
    case wp::Command::Play:
        answer(wp::makeConfirmation(command));
        postCommand("startPlayCommandWatch");
        return;
    case wp::Command::Next:
        answer(wp::makeConfirmation(command));
        postCommand("startNextCommandWatch");
        return;
    case wp::Command::Prev:
        answer(wp::makeConfirmation(command));
        postCommand("startPrevCommandWatch");
        return;
    case wp::Command::PlayPause:
        answer(wp::makeConfirmation(command));
        postCommand("startPlayPauseCommandWatch");
        return;
    case wp::Command::RecordPause:
        answer(wp::makeConfirmation(command));
        postCommand("startRecordPauseCommandWatch");
        return;
    case wp::Command::Categories: {
        // The names are fetched on the main thread while the session's queue waits. The inner
        // optional is empty when there is no live screen, and then the watch gets no reply rather
        // than an empty list.
        auto names = onMainAndWait<std::optional<std::vector<std::string>>>(
            [this]() -> std::optional<std::vector<std::string>> {
                if (C* s = liveScreen())
                    return s->i_files_categories.keyArr();
                return std::nullopt;
            });
        if (names && *names)
            answer(wp::makeCategoriesReply(**names));
        return;
    }
    case wp::Command::SetNewCategory: {
        // Never answered. Only "All", "Uncategorized" or a category the map holds is shown; any other name from the
        // watch is ignored.
        std::string name = wp::categoryNameOf(message);
        // The name is copied into the task because `message` is only a reference held for this
        // call. The screen is looked up when the task runs, as it may have gone by then.
        fnd::RunLoop::main().post([this, name] {
            C* s = liveScreen();
            if (!s)
                return;
            bool known = lib::isReservedCategoryName(name) || s->i_files_categories.isTheKey(name);
            if (fnd::isSafeFileName(name) && known)
                s->loadCateg(name);
        });
        return;
    }
    case wp::Command::UpdateWatchState: {
        auto state = onMainAndWait<std::optional<wp::PhoneState>>([this]() -> std::optional<wp::PhoneState> {
            if (C* s = liveScreen())
                return phoneState(*s);
            return std::nullopt;
        });
        // Three things can leave the watch without a reply: no live screen, an audio state outside
        // the range phoneState accepts, or values that makeStateReply does not turn into a
        // message.
        if (state && *state) {
            if (auto value = wp::makeStateReply(**state))
                answer(std::move(*value));
        }
        return;
    }
    case wp::Command::Init:
    case wp::Command::Unknown:
        answer(wp::makeConfirmation(wp::Command::Unknown));
        return;
    }
}

// Where a staged recording is converted before it gets its record name: a name of this conversion's own, beside
// the staged file's slot, so a later conversion of the same file never removes one still waiting to be moved.
std::string convertedPath(std::string const& staged, RECFORMAT format)
{
    // Atomic because a received file and the files left from an earlier start can be converted on
    // different threads at once.
    static std::atomic<unsigned> counter { 0 };
    std::string const ext = format == kRecFormatWAV ? ".wav" : ".mp3";
    std::string const slot = fnd::path::deletingLastPathComponent(staged);
    for (;;) {
        // The process id separates runs of the app, the counter separates conversions within a
        // run, and the existence test skips leftovers of an earlier process with the same id. The
        // third name drawn by process 412 for a WAV file ends in ".converted-412-2.wav".
        std::string candidate = slot + ".converted-" + std::to_string(::getpid()) + "-"
            + std::to_string(counter.fetch_add(1)) + ext;
        if (!fnd::FileManager::exists(candidate))
            return candidate;
    }
}

// Main thread: the converted recording gets its record name, joins the list, and the watch hears it is safe.
void finishWatchRecording(std::string const& staged, std::string const& converted, RECFORMAT format)
{
    auto& link = watchLink();
    C* screen = link.bridge.liveScreen();
    // A staged file converted twice (at a start while it arrives) becomes one record: the later result goes.
    if (!screen || !fnd::FileManager::exists(staged)) {
        fnd::FileManager::remove(converted);
        return;
    }
    auto& defaults = fnd::UserDefaults::standard();
    // A stored template that is missing or not a string falls back to the localized "Record". The
    // suffix added below then becomes part of the record's base name.
    std::string templateText = defaults.objectForKey("recTemplate").isString() ? defaults.stringForKey("recTemplate")
                                                                                : fnd::localized("Record");
    std::string base = lib::getValidNameByTemplate(templateText) + fnd::localized("aw");
    bool countFirst = !lib::isDateFormat(C::getAudioController().strTemplateRecord());

    // Both values are saved because naming the file and refreshing its row work on the same screen
    // state that a current recording or a waiting import uses. They are put back after those
    // steps.
    std::string const before = screen->strRecordingPathName();
    bool const importWaiting = screen->wasImport;
    auto state = screen->libraryState();
    auto target = lib::getValidTemplate(state, base, countFirst, format);
    screen->setStrRecordingPathName(before);
    // The move comes before unstageWatchFile. If no name is free or the move fails, the staged
    // recording is still there for another attempt, and only the converted copy is deleted.
    fnd::Status moved = target ? fnd::FileManager::move(converted, target.path)
                               : fnd::Status::failure("no free record name");
    if (!moved.ok) {
        fnd::log("The recording from the watch could not be added: %s", moved.message);
        fnd::FileManager::remove(converted);
        showMessage(fnd::localized("The recording from the watch could not be added"));
        return;
    }
    // The watch is told the staged file's name, not the new record name, which it has no way of
    // knowing.
    std::string const watchName = fnd::path::lastPathComponent(staged);
    lib::unstageWatchFile(staged);

    screen->addRecordTrack(target.path, false);
    if (auto item = screen->findTrackByPath(target.path)) {
        // Refreshing the row forgets strRecordingPathName, which a recording running now still needs.
        screen->updateRecordedTrack(*item);
        screen->setStrRecordingPathName(before);
        screen->wasImport = importWaiting;
    }
    // The library is stored before the watch gets the delete message, so the new record is already
    // entered when the watch is told to let go of its own.
    screen->storeCategories();
    if (link.session)
        link.session->updateApplicationContext(wp::makeDeleteLastTrack(watchName));
}

// Any thread but the main one: converts the staged recordings in order, each finished on the main thread.
void convertStagedRecordings(std::vector<std::string> const& staged, RECFORMAT format)
{
    for (auto const& file : staged) {
        std::string converted = convertedPath(file, format);
        auto status = conv::convertAudioFile(file, converted, format);
        // A failure drops the partial output, reports it and goes on with the next file. The
        // staged recording is not touched, so it is still there for a later start.
        if (status != 0) {
            if (fnd::FileManager::exists(converted))
                fnd::FileManager::remove(converted);
            fnd::log("The recording %s from the watch could not be converted (%d)", file, int(status));
            fnd::RunLoop::main().post([] {
                showMessage(fnd::localized("The recording from the watch could not be converted"));
            });
            continue;
        }
        fnd::RunLoop::main().post([file, converted, format] { finishWatchRecording(file, converted, format); });
    }
}

// Stages the file first and asks for the format afterwards, so the recording is already kept when
// a later step fails. The conversion then runs right here on the session's queue.
void WatchBridge::didReceiveFile(watchlink::Session&, watchlink::SessionFile const& file)
{
    std::string name = fnd::path::lastPathComponent(file.fileURL);
    // The name comes from the other device and is used to build a path in the staging area, so it
    // is checked before any file is written.
    if (!fnd::isSafeFileName(name)) {
        fnd::log("A recording from the watch has an unusable name: %s", name);
        return;
    }
    fnd::Status status;
    std::string staged = lib::stageWatchFile(file.fileURL, name, &status);
    if (staged.empty()) {
        fnd::log("There was an error copying the file to the destination URL: %s.", status.message);
        fnd::RunLoop::main().post([] {
            showMessage(fnd::localized("The recording from the watch could not be saved"));
        });
        return;
    }
    // The format belongs to the audio controller and is read on the main thread. This method runs
    // on the session's queue, so waiting for the main thread is allowed here.
    auto format = onMainAndWait<RECFORMAT>([] { return RECFORMAT(C::getAudioController().eRecFormat()); });
    if (!format)
        return;   // kept; the next start converts it
    convertStagedRecordings({ staged }, *format);
}

}

// Replaces the socket path and drops the present session. The new path is used when
// activateWatchSession next creates a session.
void C::useWatchSocketForTesting(std::string const& socketPath)
{
    auto& link = watchLink();
    // The delegate is detached before the session is destroyed, so the bridge gets no calls while
    // it is being torn down.
    if (link.session)
        link.session->setDelegate(nullptr);
    link.session.reset();
    link.socketPath = socketPath;
}

// Ties the link to this screen and starts the session. It can be called again for a new screen:
// the bridge is pointed at that one and an existing session is reused. Where sessions are
// unsupported, staged files are not taken up either.
void C::activateWatchSession()
{
    if (!watchlink::Session::isSupported())
        return;
    auto& link = watchLink();
    // The screen and its flag are set before the delegate and the activation, so that the first
    // incoming message already finds a live screen.
    link.bridge.screen = this;
    link.bridge.alive = m_alive;
    if (!link.session) {
        watchlink::SessionOptions options;
        options.role = watchlink::Role::Phone;
        options.socketPath = link.socketPath;
        link.session = std::make_unique<watchlink::Session>(options);
    }
    link.session->setDelegate(&link.bridge);
    if (auto status = link.session->activateSession(); !status.ok)
        fnd::log("The watch session could not start: %s", status.message);

    // Runs even if the activation failed, since these recordings are already on the phone. A file
    // arriving right now can be listed here and also converted by didReceiveFile;
    // finishWatchRecording lets only the first result become a record.
    auto staged = lib::stagedWatchFiles();
    if (staged.empty())
        return;
    auto format = RECFORMAT(getAudioController().eRecFormat());
    // Converting can take long, so it leaves the main thread. The task holds copies of the list
    // and the format and nothing of the screen, which may therefore go away in the meantime.
    fnd::DispatchQueue::global().async([staged, format] { convertStagedRecordings(staged, format); });
}

// Works through the screen's own button handler and obeys its enabled state, so the watch cannot
// start a recording when the phone's button would refuse it.
void C::startRecordCommandWatch(fnd::Notification const&)
{
    if (recordButton && recordButton->isEnabled())
        recordButtonAction(nullptr);
}

void C::stopCommandWatch(fnd::Notification const&)
{
    if (stopButton && stopButton->isEnabled())
        stopButtonAction(nullptr);
}

// Accepts Play only when stopped or when playback is paused. In other states the command is
// dropped, although the watch has already received its confirmation.
void C::startPlayCommandWatch(fnd::Notification const&)
{
    std::int32_t state = eAudioState();
    if (state == kAudioStopped || state == kAudioPlaybackPaused)
        playButtonAction(nullptr);
}

void C::startPlayPauseCommandWatch(fnd::Notification const&)
{
    if (getAudioController().ePreviousAudioState() == kAudioPlaying)
        pausePlayButtonAction(nullptr);
}

void C::startRecordPauseCommandWatch(fnd::Notification const&)
{
    if (getAudioController().ePreviousAudioState() == kAudioRecording)
        pauseRecordButtonAction(nullptr);
}

void C::startNextCommandWatch(fnd::Notification const&)
{
    prevButtonWatch();
}

void C::startPrevCommandWatch(fnd::Notification const&)
{
    nextButtonWatch();
}

// Moves one row back. While playing it switches to the record before; while stopped it changes
// only the selection, always by a single row, where the phone's own button moves by a page.
void C::prevButtonWatch()
{
    fnd::Analytics::logEvent("PrevButtonWatch");
    auto& controller = getAudioController();
    std::int32_t state = controller.eAudioState();
    if (state == kAudioPlaying) {
        if (playingTrackInd <= 0 || !i_files.isValidRow(playingTrackInd - 1))
            return;
        // Worked out before the stop and reset calls, so the selection and the new playback refer
        // to the same row even if these change playingTrackInd.
        std::int64_t row = playingTrackInd - 1;
        controller.stopFoNextPrev();
        setStopStateAndPlayAgain();
        selected = row;
        selectItem(row);
        strPlayPathName = i_files[std::size_t(row)]->getFileName();
        controller.play(strPlayPathName, 0);
    } else if (state == kAudioStopped) {
        // On the first row or without a selection nothing moves, but the segment control is still
        // enabled below.
        if (selected > 0 && i_files.isValidRow(selected - 1)) {
            setSelected(selected - 1);
            selectItem(selected);
            refreshAppendStateDuringScroll();
        }
        segmentControlEnable();
    }
}

// Moves one row forward under the same rules as prevButtonWatch. On the last record a running
// playback is left alone.
void C::nextButtonWatch()
{
    fnd::Analytics::logEvent("NextButtonWatch");
    auto& controller = getAudioController();
    std::int32_t state = controller.eAudioState();
    if (state == kAudioPlaying) {
        if (playingTrackInd == -1 || !i_files.isValidRow(std::int64_t(playingTrackInd) + 1))
            return;
        std::int64_t row = std::int64_t(playingTrackInd) + 1;
        controller.stopFoNextPrev();
        setStopStateAndPlayAgain();
        selected = row;
        selectItem(row);
        strPlayPathName = i_files[std::size_t(row)]->getFileName();
        controller.play(strPlayPathName, 0);
    } else if (state == kAudioStopped) {
        // With no selection, -1 + 1 gives row 0, so the first record is selected. An empty list
        // fails the test, as 0 is not below 0.
        if (selected + 1 < std::int64_t(i_files.size())) {
            setSelected(selected + 1);
            selectItem(selected);
            refreshAppendStateDuringScroll();
        }
        segmentControlEnable();
    }
}
