/*
 * Decodes short sound files into memory, keeps each under a numeric id, and plays from that copy.
 * Create, play and dispose share one map behind one lock, held only for the map access and not
 * while decoding or playing. A play holds its own shared reference, so an id may be disposed of
 * while its sound is still being heard. On the PulseAudio backend each play has a thread of its
 * own; otherwise nothing is heard and a main loop timer stands in for the sound's length.
 */
#include "audio/SystemSound.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <pulse/simple.h>

#include "audio/Device.h"
#include "audio/detail/Synthetic.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"

namespace audio {

namespace {

struct Sound {
    std::vector<float> samples;
    double rate = 0;
    std::uint32_t channels = 0;
    // Samples of all channels are interleaved, so the size is divided by the channels first: 44100
    // stereo samples are 22050 frames, one second at 22050 Hz.
    double duration() const { return channels ? double(samples.size() / channels) / rate : 0; }
};

std::mutex g_lock;
std::map<SystemSoundID, std::shared_ptr<Sound const>> g_sounds;
SystemSoundID g_next = 4096;

void playToServer(std::shared_ptr<Sound const> sound, std::string server, std::function<void()> completion)
{
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = std::uint32_t(sound->rate);
    spec.channels = std::uint8_t(sound->channels);
    int error = 0;
    pa_simple* s = pa_simple_new(server.empty() ? nullptr : server.c_str(), "Murmurcase", PA_STREAM_PLAYBACK,
                                 nullptr, "Sound", &spec, nullptr, nullptr, &error);
    if (s) {
        std::vector<std::int16_t> pcm(sound->samples.size());
        // The clamp keeps the product within 16 bits: 1.5 would otherwise scale to about 49150.
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = std::int16_t(std::lrint(std::clamp(sound->samples[i], -1.0f, 1.0f) * 32767.0f));
        // Draining waits for the written samples to be played, so the completion doesn't run ahead
        // of the sound.
        if (pa_simple_write(s, pcm.data(), pcm.size() * 2, &error) == 0)
            pa_simple_drain(s, &error);
        pa_simple_free(s);
    }
    // Reached after a failed connection or write too, so a caller waiting for the completion still
    // gets it.
    if (completion)
        completion();
}

}

OSStatus systemSoundCreate(std::string const& path, SystemSoundID* soundId)
{
    if (!soundId)
        return kErrInvalidParameter;
    auto sound = std::make_shared<Sound>();
    OSStatus status = kNoErr;
    // A failure that left no status must still come back as an error.
    if (!detail::decodeWholeFile(path, sound->samples, sound->rate, sound->channels, &status))
        return status ? status : kErrDataFormat;
    std::lock_guard held(g_lock);
    *soundId = g_next++;
    g_sounds[*soundId] = std::move(sound);
    return kNoErr;
}

OSStatus systemSoundPlay(SystemSoundID soundId, std::function<void()> completion)
{
    std::shared_ptr<Sound const> sound;
    {
        std::lock_guard held(g_lock);
        auto it = g_sounds.find(soundId);
        if (it == g_sounds.end())
            return kErrInvalidParameter;
        sound = it->second;
    }
    if (!Device::problem().empty())
        return kErrNoDevice;
    auto const& choice = Device::current();
    if (choice.backend == Backend::Pulse) {
        // The thread gets its own copies of the pointer and the server name, so it depends on
        // nothing in this call.
        std::thread(playToServer, sound, choice.pulseServer, std::move(completion)).detach();
        return kNoErr;
    }
    // The null output: the sound lasts its duration on the main loop's clock.
    double duration = sound->duration();
    // The duration is taken out beforehand, so the closures needn't keep the samples alive.
    fnd::RunLoop::main().post([duration, completion = std::move(completion)]() mutable {
        fnd::RunLoop::main().after(duration, [completion = std::move(completion)]() mutable {
            if (completion)
                fnd::DispatchQueue::global().async(std::move(completion));
        });
    });
    return kNoErr;
}

OSStatus systemSoundDispose(SystemSoundID soundId)
{
    std::lock_guard held(g_lock);
    return g_sounds.erase(soundId) ? kNoErr : kErrInvalidParameter;
}

std::string bundleSoundPath(std::string const& name, std::string const& extension)
{
    if (auto path = fnd::Locations::bundleResource("sounds/" + name, extension); !path.empty())
        return path;
    return fnd::Locations::bundleResource(name, extension);
}

}
