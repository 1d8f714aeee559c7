/*
 * Builds small WAV and MP3 files in memory, writing the multi-byte WAV fields with the low byte
 * first as RIFF requires.
 */
#include "support/AudioBytes.h"

namespace testing_support {

namespace {

void put16(std::string& s, unsigned v)
{
    s.push_back(char(v & 0xff));
    s.push_back(char((v >> 8) & 0xff));
}

void put32(std::string& s, unsigned v)
{
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

}

std::string silentWavBytes(int ms)
{
    unsigned rate = 8000, frames = unsigned(rate * ms / 1000), data = frames * 2;
    std::string s = "RIFF";
    // The RIFF size leaves out the first 8 bytes: 1000 ms is 8000 frames and 16000 data bytes, so
    // it is 16036 in a 16044-byte file.
    put32(s, 36 + data);
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, 1);
    put32(s, rate);
    put32(s, rate * 2);
    put16(s, 2);
    put16(s, 16);
    s += "data";
    put32(s, data);
    s.append(data, '\0');
    return s;
}

std::string mp3FrameBytes(int frames)
{
    std::string frame(417, '\0');
    frame[0] = char(0xff);
    frame[1] = char(0xfb);
    frame[2] = char(0x90);
    frame[3] = char(0xc0);
    std::string s;
    for (int i = 0; i < frames; ++i)
        s += frame;
    return s;
}

}
