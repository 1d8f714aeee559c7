#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The flow that cut, trim, insert and join share: the inputs are taken on the main thread into an EditorJob, the
// editor runs it as one work item on a global queue into a unique temporary beside the result, and the main-thread
// completion moves that temporary into place without replacing anything.
namespace edit {

// The WAV source's format as its header gives it.
struct WavFormat {
    int channels = 0;
    int sampleRate = 0;   // whole hertz
    int bitsPerSample = 0;
};

// One editor run. `take` empty: Process over [start, stop) (cut or keep); otherwise InsertProcess of the take at
// `start` seconds. Any thread.
struct EditorJob {
    std::string source;
    std::string take;
    int kind = 0;                    // AudioEditor::Kind
    std::optional<WavFormat> wav;    // WAV sources only
    double start = 0;
    double stop = 0;
    bool cut = false;
    std::string output;              // the unique temporary
};

// The job for `source`: its kind by the one case-insensitive classification of record names and, for WAV, the
// format from its header. nullopt when the source is neither a WAV nor an MP3 record, or a WAV header is unreadable.
std::optional<EditorJob> makeJob(std::string const& source, std::string const& take = {});

// Runs the editor; its result code (0 success). A job without output fails with the editor's output code.
int runEditor(EditorJob const& job);

// Runs the job as one work item on a global queue and hands its result to `done` on the main thread, while the
// screen that `alive` stands for lives; when it is gone, the job's output is removed instead.
void runInBackground(EditorJob job, std::weak_ptr<bool> alive, std::function<void(int result)> done);

// A unique name beside `resultPath`, ending in ".tmp", for the editor to write: the process id and a counter make
// it unique, and it was checked free (created and removed) in a folder where a file could be made; "" otherwise.
std::string makeUniqueTemporary(std::string const& resultPath);

// Moves the temporary to `resultPath` unless a file is there; any failure removes the temporary. True when the
// result is in place.
bool moveIntoPlace(std::string const& temporary, std::string const& resultPath);

// What a completed cut or trim does on the screen: select the result, and set the range slider up over it.
struct CompletionPlan {
    bool select = false;
    bool respanSlider = false;
};
// In audio-edit mode only while stopped (0) or in a closed recording pause (5); outside it always selects.
CompletionPlan planCompletion(bool appendActive, int audioState);

// Result names handed out and not yet completed (base names), which a second edit started meanwhile skips: one
// entry is taken out at its edit's completion.
void releaseName(std::vector<std::string>& namesInFlight, std::string const& baseName);

}
