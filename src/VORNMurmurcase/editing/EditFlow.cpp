/*
 * Carries an audio edit from its source file to a finished result. A caller builds a job with
 * makeJob, fills in the times and an output name from makeUniqueTemporary, and passes it to
 * runInBackground, whose completion can then call moveIntoPlace. Until that last move the result
 * exists only under its temporary name. The remaining functions decide what the screen does after
 * an edit and keep the list of names in use.
 */
#include "VORNMurmurcase/editing/EditFlow.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/editor/AudioEditor.h"
#include "audio/FileInfo.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Path.h"

namespace edit {

namespace {
// Atomic, so that calls on different threads draw different numbers.
std::atomic<unsigned> gTemporaryCounter { 0 };
}

std::optional<EditorJob> makeJob(std::string const& source, std::string const& take)
{
    int const kind = AudioEditor::kindForName(source);
    if (kind < 0)
        return std::nullopt;
    EditorJob job;
    job.source = source;
    job.take = take;
    job.kind = kind;
    // The name alone does not make a WAV: the header must say so too, and it supplies the format
    // the editor is set to. An MP3 job leaves wav empty. Output, times and cut are left for the
    // caller.
    if (kind == AudioEditor::kKindWAV) {
        auto info = audio::readFileInfo(source);
        if (!info || info->type != audio::AudioFileType::Wav)
            return std::nullopt;
        job.wav = WavFormat { info->channels, int(info->sampleRate), info->bitsPerSample };
    }
    return job;
}

int runEditor(EditorJob const& job)
{
    if (job.output.empty())
        return job.take.empty() ? AudioEditor::kResultMp3OutputFailed : AudioEditor::kResultInsertMp3OutputFailed;
    auto run = [&](AudioEditor::CAudioEditor& editor) {
        if (job.wav) {
            editor.setChannels(job.wav->channels);
            editor.setSampleRate(job.wav->sampleRate);
            editor.setBitsPerSample(job.wav->bitsPerSample);
        }
        return job.take.empty() ? editor.Process(job.start, job.stop, job.output.c_str(), job.cut)
                                : editor.InsertProcess(job.start, job.output.c_str());
    };
    // The constructor differs with and without a take, so each branch builds its own editor and
    // shares the run steps, which set the format before processing.
    if (job.take.empty()) {
        AudioEditor::CAudioEditor editor(job.source.c_str(), job.kind);
        return run(editor);
    }
    AudioEditor::CAudioEditor editor(job.source.c_str(), job.take.c_str(), job.kind);
    return run(editor);
}

void runInBackground(EditorJob job, std::weak_ptr<bool> alive, std::function<void(int result)> done)
{
    fnd::DispatchQueue::global().async([job = std::move(job), alive, done = std::move(done)] {
        int const result = runEditor(job);
        // The flag is read on the main thread, right before done runs. A vanished screen does not
        // stop the editor; its output is deleted afterwards.
        fnd::DispatchQueue::main().async([alive, done, result, output = job.output] {
            auto flag = alive.lock();
            if (!flag || !*flag) {
                (void)fnd::FileManager::remove(output);
                return;
            }
            done(result);
        });
    });
}

std::string makeUniqueTemporary(std::string const& resultPath)
{
    std::string const folder = fnd::path::deletingLastPathComponent(resultPath);
    std::string const name = fnd::path::lastPathComponent(resultPath);
    // Reserved by creating it, then freed again: the editor writes its own partial file and renames it to this
    // name, and renaming over an existing file makes the file system write the whole result out at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For "/a/song.mp3", process 412 and counter 7 this gives "/a/.song.mp3.412-7.tmp".
        std::string const candidate = fnd::path::appendingPathComponent(
            folder, "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(gTemporaryCounter++) + ".tmp");
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            ::close(fd);
            if (::unlink(candidate.c_str()) != 0)
                break;
            return candidate;
        }
        // Only a taken name is worth another number; an error such as a missing folder would come
        // back on each attempt.
        if (errno != EEXIST)
            break;
    }
    return {};
}

bool moveIntoPlace(std::string const& temporary, std::string const& resultPath)
{
    if (temporary.empty())
        return false;
    if (fnd::FileManager::move(temporary, resultPath, fnd::Replace::No).ok)
        return true;
    if (fnd::FileManager::exists(temporary))
        (void)fnd::FileManager::remove(temporary);
    return false;
}

CompletionPlan planCompletion(bool appendActive, int audioState)
{
    if (!appendActive)
        return { true, false };
    bool const still = audioState == kAudioStopped || audioState == kAudioRecordingClosed;
    return { still, still };
}

void releaseName(std::vector<std::string>& namesInFlight, std::string const& baseName)
{
    // Only the first match goes, so a name entered twice stays reserved once; an absent name
    // changes nothing.
    auto it = std::find(namesInFlight.begin(), namesInFlight.end(), baseName);
    if (it != namesInFlight.end())
        namesInFlight.erase(it);
}

}
