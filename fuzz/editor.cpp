// The range editor on a fuzzed source file (and the same bytes as the take of an insert). The first bytes choose
// the kind, the operation, the times and the WAV format the caller states.
#include <cstdlib>

#include "FuzzInput.h"
#include "VORNMurmurcase/audio/editor/AudioEditor.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    fuzz::Input in(data, size);
    auto mode = in.take<std::uint8_t>();
    auto start = in.take<std::uint16_t>();
    auto stop = in.take<std::uint16_t>();
    int kind = (mode & 1) ? AudioEditor::kKindWAV : AudioEditor::kKindMP3;
    auto source = fuzz::writeScratch(kind == AudioEditor::kKindWAV ? "source.wav" : "source.mp3", in.data(), in.size());
    auto output = fuzz::scratchFolder() + (kind == AudioEditor::kKindWAV ? "/output.wav" : "/output.mp3");
    // Times in hundredths of a second, up to about 11 minutes.
    double t0 = start / 100.0, t1 = stop / 100.0;
    int result;
    if (mode & 2) {
        AudioEditor::CAudioEditor editor(source.c_str(), source.c_str(), kind);
        editor.setChannels((mode >> 4) & 1 ? 2 : 1);
        editor.setSampleRate((mode >> 5) & 1 ? 44100 : 22050);
        editor.setBitsPerSample((mode >> 6) & 1 ? 32 : 16);
        result = editor.InsertProcess(t0, output.c_str());
    } else {
        AudioEditor::CAudioEditor editor(source.c_str(), kind);
        editor.setChannels((mode >> 4) & 1 ? 2 : 1);
        editor.setSampleRate((mode >> 5) & 1 ? 44100 : 22050);
        editor.setBitsPerSample((mode >> 6) & 1 ? 32 : 16);
        result = editor.Process(t0, t1, output.c_str(), (mode & 4) != 0);
    }
    if (*AudioEditor::editorResultText(result) == '\0' && result != AudioEditor::kResultOK)
        std::abort();   // every code it answers has its line
    return 0;
}
