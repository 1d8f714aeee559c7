// Trimming a 1 GiB WAV through the main screen's whole flow (the name found in a folder of 10,000 records, the
// editor into a temporary, the move into place, the import with its duration, the selection) against the editor's
// Process alone on the same range, in the same run and in turns.
#include "support/TimeInTurns.h"
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "VORNMurmurcase/audio/editor/AudioEditor.h"
#include "VORNMurmurcase/audio/record/WavHeader.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "audio/AudioSession.h"
#include "audio/Device.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "ui/Screen.h"

namespace {

using Screen = VORNMP3MurmurcaseViewControlleriPhone;

std::map<std::string, double> gRatios;

std::string benchFolder()
{
    char const* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-editing";
}

// Stereo 16-bit at 44100 Hz, 1 GiB, samples that change from frame to frame.
void makeWav(std::string const& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::uint64_t const length = 44 + ((1ull << 30) - 44) / 4 * 4;
    auto const h = rec::WavHeader::make(2, 44100, 16, length).bytes();
    bool ok = ::write(fd, h.data(), h.size()) == ssize_t(h.size());
    std::vector<std::int16_t> block(1 << 19);
    std::uint64_t written = 44, frame = 0;
    while (ok && written < length) {
        for (std::size_t i = 0; i < block.size(); i += 2, ++frame) {
            block[i] = std::int16_t(frame * 7);
            block[i + 1] = std::int16_t(~(frame * 7));
        }
        std::size_t const n = std::size_t(std::min<std::uint64_t>(block.size() * 2, length - written));
        ok = ::write(fd, block.data(), n) == ssize_t(n);
        written += n;
    }
    ::close(fd);
    if (!ok) {
        std::perror("write");
        std::exit(1);
    }
}

// The sandbox with 10,000 small records and the big WAV in its Documents folder.
std::string makeLibrary()
{
    std::string const root = benchFolder();
    fnd::Locations::setSandboxForTesting(root + "/sandbox");
    std::string const docs = fnd::Locations::documents();
    if (!fnd::FileManager::exists(root + "/.complete")) {
        fnd::FileManager::createDirectory(docs);
        char name[128];
        for (int i = 0; i < 10000; ++i) {
            std::snprintf(name, sizeof name, "Rec %05d.mp3", i);
            fnd::FileManager::writeAtomically(docs + "/" + name, std::string(417, 'x'));
        }
        makeWav(docs + "/Big.wav");
        fnd::FileManager::writeAtomically(root + "/.complete", "");
    }
    return docs;
}

void settle()
{
    fnd::waitUntilIdle();
    fnd::RunLoop::main().runUntilIdle();
}

void BM_EditFlowTrimWav(benchmark::State& state)
{
    std::string const docs = makeLibrary();
    fnd::RunLoop::resetMainForTesting(true);
    fnd::UserDefaults::resetStandardForTesting();
    LibraryLocations::resetForTesting();
    ui::Device::configure(ui::DeviceModel::Phone320x480);
    audio::DeviceChoice choice;
    choice.backend = audio::Backend::Null;
    audio::Device::configure(choice);
    audio::AudioSession::resetSharedForTesting();
    auto screen = std::make_shared<Screen>(nullptr);
    screen->view()->setFrame({ 0, 0, 320, 480 });
    screen->listView->setFrame({ 0, 0, 320, 480 });
    settle();
    std::string const source = docs + "/Big.wav";
    std::string const reference = benchFolder() + "/reference.wav";
    float const start = 600, stop = 5400;   // seconds: most of the file's 6087 s
    bool selectedResult = true;
    auto processAlone = [&] {
        AudioEditor::CAudioEditor editor(source.c_str(), AudioEditor::kKindWAV);
        editor.setChannels(2);
        editor.setSampleRate(44100);
        editor.setBitsPerSample(16);
        benchmark::DoNotOptimize(editor.Process(start, stop, reference.c_str(), false));
        fnd::FileManager::remove(reference);
    };
    // One untimed run first, so that neither side pays for reading the source into the page cache.
    processAlone();
    gRatios["edit-flow-trim-wav"] = benchsupport::timeInTurns(
        state,
        [&] {
            screen->selected = screen->getIndTrackByPath(source);
            screen->snipPart_forStopTime(start, stop);
            settle();
            auto const& shown = screen->i_files[std::size_t(screen->selected)];
            selectedResult = selectedResult && shown->name() == "Big_trimmed1.wav" && shown->duration() > 0;
            // The next round names its result the same way again.
            std::string const result = shown->getFileName();
            std::string const name = shown->name();
            screen->i_files.erase(std::size_t(screen->selected));
            screen->i_files_categories.removeValue(name);
            fnd::FileManager::remove(result);
        },
        processAlone,
        benchsupport::Unit::Milliseconds);
    if (!selectedResult)
        state.SkipWithError("the trimmed record was not the selected row");
    screen.reset();
    fnd::waitUntilIdle();
}

}

BENCHMARK(BM_EditFlowTrimWav)->Unit(benchmark::kMillisecond)->Iterations(6);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto const& [name, ratio] : gRatios)
        std::printf("ratio %s %.3f target <= 1.2\n", name.c_str(), ratio);
    return 0;
}
