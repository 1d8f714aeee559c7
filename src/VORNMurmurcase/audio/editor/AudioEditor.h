#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace AudioEditor {

// What an editor edits: a WAV record or a stream of MP3 frames.
enum Kind : int { kKindMP3 = 0, kKindWAV = 1 };

// The editor's result codes. 0 is success; every other code has one line in editorResults().
enum Result : int {
    kResultOK = 0,
    kResultNoSource = 1,
    kResultBadRange = 2,
    kResultLayerAtStart = 3,
    kResultLayerAfterStart = 4,
    kResultNoSync = 5,
    kResultMp3OutputFailed = 6,
    kResultNoBitRate = 7,
    kResultReadFailed = 8,
    kResultWriteFailed = 9,
    kResultWavOutputFailed = 66,
    kResultWavFormatNotSet = 77,
    kResultWavLayout = 78,
    kResultWavFormatMismatch = 79,
    kResultWavTooLong = 88,
    kResultInsertNoSource = 111,
    kResultInsertNoTake = 1111,
    kResultInsertTakeFormat = 1112,
    kResultInsertBadTime = 222,
    kResultInsertWavOutputFailed = 667,
    kResultInsertMp3OutputFailed = 6666,
};

struct ResultText {
    int code;
    char const* text;
};
// Every result code with its line of text.
std::span<ResultText const> editorResults();
// The line for a code; "" for a code that is not in the table.
char const* editorResultText(int code);

// The editor's kind for a record's file name, by the one case-insensitive classification of record names;
// -1 when the name is neither a WAV nor an MP3 record.
int kindForName(std::string_view fileName);

// Writes a new file from a record without a time range (cut), with only that range (keep), or with a second file
// inserted at a time. It never decodes: times become byte positions on whole sample frames (WAV, counted from the
// start of the audio data) or at the start of the MP3 frame that holds the time (frames walked by their own
// lengths from the first audio frame: a Xing, Info or VBRI header frame is not audio and is left out of every
// result), and byte ranges are copied. An MP3 frame right after a seam whose bit reservoir reaches back into audio
// the result does not hold becomes a silent frame of the same header.
//
// One object serves one operation, on the caller's thread; the operation closes every file it opened. The output
// is written to a temporary beside it and renamed into place on success only: a failure leaves no output and no
// temporary. The source and the take are never changed.
class CAudioEditor {
public:
    CAudioEditor(char const* sourcePath, int kind);
    CAudioEditor(char const* sourcePath, char const* takePath, int kind);
    ~CAudioEditor();
    CAudioEditor(CAudioEditor const&) = delete;
    CAudioEditor& operator=(CAudioEditor const&) = delete;

    // The WAV source's format, set by the caller before the operation; they must agree with the file's header.
    void setChannels(int channels) { m_channels = channels; }
    void setSampleRate(int sampleRate) { m_sampleRate = sampleRate; }
    void setBitsPerSample(int bits) { m_bitsPerSample = bits; }

    // cut = true writes the source without [start, stop); false writes only that range. Times in seconds.
    int Process(double start, double stop, char const* outputPath, bool cut);
    // Writes the source with the whole take inserted at `at` seconds.
    int InsertProcess(double at, char const* outputPath);

    struct Input;
    struct Output;
    struct Wav;

private:
    int init();
    int initWAV(Wav& source, Wav* take);
    int initInsert();
    int process(char const* outputPath, bool cut);
    int processWAV(Wav const& source, char const* outputPath, bool cut);
    int processInsert(double at, char const* outputPath);
    int processInsertWAV(Wav const& source, Wav const& take, double at, char const* outputPath);
    std::int64_t timeToPositionWAV(Wav const& wav, float t) const;
    bool WriteHeaderWAV(Output& output) const;
    bool WriteHeaderWAVEnd(Output& output) const;
    int firstFrameSearch();
    int ParseAudioHdr(std::int64_t position);
    void closeFiles();

    int m_kind;
    std::unique_ptr<Input> m_source;
    std::unique_ptr<Input> m_take;
    double m_start = 0;
    double m_stop = 0;
    int m_channels = 0;
    int m_sampleRate = 0;
    int m_bitsPerSample = 0;

    // The first MP3 frame: where it starts, its byte rate, and its version, layer and rate that later frames share;
    // the first audio frame (after a Xing, Info or VBRI header frame).
    std::int64_t m_firstFrame = 0;
    std::int64_t m_firstAudio = 0;
    float m_byteRate = 0;
    int m_layer = 0;
    int m_version = 0;
    int m_frameRate = 0;
};

}
