// Trimming a 1 GiB WAV through the main screen's whole flow (the name found in a folder of 10,000 records, the
// editor into a temporary, the move into place, the import with its duration, the selection) against the editor's
// Process alone on the same range; and inserting a 1-minute take into it through the whole merge completion (the
// kept copy, the moves, the bookmark file, the row refreshed from the file) against InsertProcess alone. In the
// same run and in turns.
#include "editing/MainScreenSetUp.h"
#include "support/TimeInTurns.h"
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/editor/AudioEditor.h"
#include "VORNMurmurcase/audio/record/WavHeader.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "support/RatioMain.h"

namespace {

using Screen = VORNMP3MurmurcaseViewControlleriPhone;
using benchediting::makeScreen;
using benchediting::settle;

std::map<std::string, double> gRatios;

std::string benchFolder()
{
    char const* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-editing";
}

// Stereo 16-bit at 44100 Hz, `bytes` long (1 GiB unless told), samples that change from frame to frame.
void makeWav(std::string const& path, std::uint64_t bytes = 1ull << 30)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::uint64_t const length = 44 + (bytes - 44) / 4 * 4;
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

void BM_EditFlowTrimWav(benchmark::State& state)
{
    std::string const docs = makeLibrary();
    auto screen = makeScreen();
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

void BM_EditFlowInsertWav(benchmark::State& state)
{
    std::string const docs = makeLibrary();
    std::string const master = benchFolder() + "/take.wav";
    if (!fnd::FileManager::exists(master))
        makeWav(master, 44 + 60ull * 44100 * 4);   // one minute
    auto screen = makeScreen();
    std::string const source = docs + "/Big.wav";
    std::string const kept = docs + "/Big_initial.wav";
    std::string const reference = benchFolder() + "/reference.wav";
    std::string const bookmarks = Screen::getAudioController().bookmarkPath() + "Big.wav.bm";
    double const at = 3000;   // seconds, in the middle
    auto insertAlone = [&] {
        AudioEditor::CAudioEditor editor(source.c_str(), master.c_str(), AudioEditor::kKindWAV);
        editor.setChannels(2);
        editor.setSampleRate(44100);
        editor.setBitsPerSample(16);
        benchmark::DoNotOptimize(editor.InsertProcess(at, reference.c_str()));
        fnd::FileManager::remove(reference);
    };
    insertAlone();
    auto item = screen->findTrackByPath(source);
    if (!item) {
        state.SkipWithError("no Big.wav row");
        return;
    }
    bool merged = true;
    gRatios["edit-flow-insert-wav"] = benchsupport::timeInTurns(
        state,
        [&] {
            item->setIsInsertState(true);
            std::string const take = item->getInsertFullPath();
            // The take as the recorder leaves it, linked in for free; the merge removes it.
            ::unlink(take.c_str());
            merged = merged && ::link(master.c_str(), take.c_str()) == 0;
            screen->trInfInsert = item;
            screen->insertInFile(source, float(at));
            settle();
            auto const after = fnd::FileManager::attributes(source);
            auto const before = fnd::FileManager::attributes(kept);
            merged = merged && after && before && after->size > before->size && !fnd::FileManager::exists(take);
            // The next round merges into the same record again.
            fnd::FileManager::remove(source);
            merged = merged && fnd::FileManager::move(kept, source).ok;
            fnd::FileManager::remove(bookmarks);
        },
        insertAlone,
        benchsupport::Unit::Milliseconds);
    if (!merged)
        state.SkipWithError("the take was not merged into the record");
    screen.reset();
    fnd::waitUntilIdle();
}

}

BENCHMARK(BM_EditFlowTrimWav)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_EditFlowInsertWav)->Unit(benchmark::kMillisecond)->Iterations(6);

int main(int argc, char** argv)
{
    return benchsupport::runAndPrintRatios(argc, argv, gRatios, 1.2);
}
