/*
 * Turns audio status codes and stream descriptions into diagnostic text, and builds and checks the
 * integer PCM layout. linearPCM() fills in the fields that isSignedPackedPCM() tests, and
 * describe() prints a format id through formatStatus(), since an id is a four-character code too.
 */
#include "audio/AudioTypes.h"

#include <cctype>
#include <cstdio>

namespace audio {

std::string formatStatus(OSStatus status)
{
    // The first character sits in the top byte, so 0x666d743f gives 'fmt?'. Success, 0, has four
    // unprintable bytes and comes out as "0"; -50 comes out as "-50".
    auto const u = std::uint32_t(status);
    char c[4] = { char(u >> 24), char(u >> 16), char(u >> 8), char(u) };
    bool printable = true;
    for (char ch : c)
        printable = printable && std::isprint(static_cast<unsigned char>(ch));
    char text[16];
    if (printable)
        std::snprintf(text, sizeof text, "'%c%c%c%c'", c[0], c[1], c[2], c[3]);
    else if (status > -200000 && status < 200000)
        std::snprintf(text, sizeof text, "%d", int(status));
    else
        std::snprintf(text, sizeof text, "0x%x", unsigned(u));
    return text;
}

StreamDescription StreamDescription::linearPCM(double sampleRate, std::uint32_t channels, std::uint32_t bits)
{
    StreamDescription d;
    d.sampleRate = sampleRate;
    d.formatId = kFormatLinearPCM;
    d.formatFlags = kFormatFlagIsSignedInteger | kFormatFlagIsPacked;
    d.bitsPerChannel = bits;
    d.channelsPerFrame = channels;
    d.bytesPerFrame = bits / 8 * channels;
    d.bytesPerPacket = d.bytesPerFrame;
    d.framesPerPacket = 1;
    return d;
}

bool StreamDescription::isSignedPackedPCM() const
{
    // The packed flag is not tested; the size equations rule out padding instead: 16-bit stereo
    // must have 4 bytes a frame and 4 a packet.
    return formatId == kFormatLinearPCM && sampleRate > 0 && (channelsPerFrame == 1 || channelsPerFrame == 2)
        && (bitsPerChannel == 16 || bitsPerChannel == 32)
        && (formatFlags & (kFormatFlagIsFloat | kFormatFlagIsBigEndian)) == 0
        && (formatFlags & kFormatFlagIsSignedInteger) != 0 && framesPerPacket == 1
        && bytesPerFrame == bitsPerChannel / 8 * channelsPerFrame && bytesPerPacket == bytesPerFrame;
}

std::string StreamDescription::describe() const
{
    auto const id = formatStatus(OSStatus(formatId));
    char text[200];
    std::snprintf(text, sizeof text, "%.0f Hz, %u ch, %s, flags 0x%x, %u bytes/packet, %u frames/packet, "
                  "%u bytes/frame, %u bits/channel", sampleRate, channelsPerFrame, id.c_str(), formatFlags,
                  bytesPerPacket, framesPerPacket, bytesPerFrame, bitsPerChannel);
    return text;
}

}
