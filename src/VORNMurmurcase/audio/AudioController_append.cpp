// AudioController: recordWithfileName, appendWithfileName_positionStart_positionStop, appendWithfileName,
// insertWithfileName, insertTakePath — recording into an existing record in its own format.
#include "VORNMurmurcase/audio/AudioController.h"

#include "VORNMurmurcase/audio/record/AQRecorder.h"
#include "VORNMurmurcase/mainscreen/ScreenStates.h"
#include "audio/FileInfo.h"
#include "foundation/Locations.h"
#include "foundation/Path.h"

void AudioController::recordWithfileName(std::string const& path, float start, float stop)
{
    // Continue is the one operation that needs the kAudioRecordingClosed state; the other three
    // start from kAudioStopped.
    startIntoRecord(IntoRecord::Continue, path, start, stop);
}

void AudioController::appendWithfileName_positionStart_positionStop(std::string const& path, float start, float stop)
{
    startIntoRecord(IntoRecord::Overwrite, path, start, stop);
}

void AudioController::appendWithfileName(std::string const& path)
{
    // StartAppend takes no positions, so the zeros are placeholders that the AtEnd path doesn't
    // read.
    startIntoRecord(IntoRecord::AtEnd, path, 0, 0);
}

void AudioController::insertWithfileName(std::string const& path, float position)
{
    (void)position;
    // An insert is first recorded as a take of its own, in the file insertTakePath names, so
    // starting the recorder needs no position and the record at path is only read here.
    startIntoRecord(IntoRecord::Insert, path, 0, 0);
}

// The take's name is fixed for each kind, so every insert into an MP3 record uses the same
// insert.mp3 in the documents folder, whatever the record is called. A name of neither kind gives
// an empty string; startIntoRecord turns such records away before it asks for the path.
std::string AudioController::insertTakePath(std::string const& recordPath)
{
    switch (audio::recordKind(fnd::path::lastPathComponent(recordPath))) {
    case audio::RecordKind::Mp3:
        return fnd::path::appendingPathComponent(fnd::Locations::documents(), "insert.mp3");
    case audio::RecordKind::Wav:
        return fnd::path::appendingPathComponent(fnd::Locations::documents(), "insert.wav");
    case audio::RecordKind::None:
        break;
    }
    return {};
}

// Shared start of all four operations: reads the file's format, puts it into the controller's
// fields, brings up the session at that rate and starts the recorder. The state changes only after
// the recorder has started, so each earlier return leaves m_eAudioState as it was.
void AudioController::startIntoRecord(IntoRecord operation, std::string const& path, float start, float stop)
{
    m_bits = 16;
    std::int32_t const needed = operation == IntoRecord::Continue ? kAudioRecordingClosed : kAudioStopped;
    if (m_eAudioState != needed || path.empty())
        return;

    // The record's own format, from a player that lives only for this call. A file it cannot read has rate 0,
    // which no session runs at.
    double fileRate = 0;
    std::uint32_t fileChannels = 0;
    std::int32_t fileBits = 0;
    double duration = 0;
    if (auto reader = audio::Player::make(path)) {
        auto const settings = reader->settings();
        // The rate passes through float and back before the exact comparison with the session's
        // rate below. Whole rates such as 44100 or 48000 survive this unchanged.
        fileRate = double(float(settings.sampleRate));
        fileChannels = std::uint32_t(settings.numberOfChannels);
        fileBits = std::int32_t(settings.linearPCMBitDepth);
        duration = reader->duration();
    }
    int const fileBitRate = getBitRate(path);

    if (!m_recorder)
        m_recorder = std::make_unique<AQRecorder>();
    m_recorder->SetCurrentTime2(duration);

    setNeededSettingsByCurrFormat(m_currentFormat);
    // The settings must be saved before the file's values replace them in the lines below. Every
    // refusal from here on goes through appendReverce.
    m_pBeforeAppend = std::make_unique<before_append>(
        before_append { m_eRecFormat, m_mSampleRate, m_mChannelsPerFrame, m_bitrate });

    // getBitRate counts in bits per second and the recorder gets thousands: 128000 becomes 128.
    // The -1 of an unreadable file becomes 0 by integer division.
    m_bitrate = fileBitRate / 1000;
    // This must be set before reinitAudioSession, which asks the session for the rate in
    // m_mSampleRate.
    m_mSampleRate = fileRate;
    m_mChannelsPerFrame = fileChannels;

    if (operation == IntoRecord::Continue) {
        reinitAudioSession();
        micSession();
    } else {
        micSession();
        reinitAudioSession();
    }
    // Nothing is recorded into a file at another rate than its own.
    if (audio::AudioSession::shared().sampleRate() != fileRate) {
        // For example, a 44100 file on a session that stays at 48000 ends here, before the
        // recorder has touched the record.
        appendReverce();
        return;
    }
    // setupAudioSession takes the session's rate, which is the file's here.
    m_mSampleRate = fileRate;

    // The one classification of record names decides the format and the insert take's name.
    auto const kind = audio::recordKind(fnd::path::lastPathComponent(path));
    int bits = 16;
    if (kind == audio::RecordKind::Mp3) {
        m_eRecFormat = kRecFormatMP3;
    } else if (kind == audio::RecordKind::Wav) {
        m_eRecFormat = kRecFormatWAV;
        // A WAV record keeps its own sample depth, so a 24-bit file is continued with 24 bits; a
        // reported depth of 0 falls back to 16. MP3 stays at 16.
        bits = fileBits != 0 ? fileBits : 16;
    } else {
        appendReverce();
        return;
    }
    m_bits = bits;

    auto const format = RECFORMAT(m_eRecFormat);
    // Zero means started, so the initial 1 counts as a failure until one of the cases has run.
    int result = 1;
    switch (operation) {
    case IntoRecord::Continue:
    case IntoRecord::Overwrite:
        result = m_recorder->StartAppendWithPosition(format, path, m_mSampleRate, m_mChannelsPerFrame, m_bitrate,
                                                     start, stop, bits);
        break;
    case IntoRecord::AtEnd:
        result = m_recorder->StartAppend(format, path, m_mSampleRate, m_mChannelsPerFrame, m_bitrate, bits);
        break;
    case IntoRecord::Insert:
        result = m_recorder->StartRecord(format, insertTakePath(path), m_mSampleRate, m_mChannelsPerFrame, m_bitrate,
                                         bits);
        break;
    }
    if (result != 0) {
        appendReverce();
        return;
    }

    // The meter gets the queue only once the recorder has started. Without a screen the recording
    // still runs and only the calls to the screen are left out.
    if (m_viewController)
        m_viewController->setLevelSourceRecord(m_recorder->queue());
    enter(kAudioRecording);
    startFullCheck();
    if (!m_viewController)
        return;
    switch (operation) {
    case IntoRecord::Continue:
        m_viewController->setRecordingResumingState();
        break;
    case IntoRecord::Overwrite:
        m_viewController->setAppendState();
        break;
    case IntoRecord::AtEnd:
        m_viewController->setRecordingState();
        break;
    case IntoRecord::Insert:
        m_viewController->setInsertState();
        break;
    }
}
