#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "audio/AudioTypes.h"

namespace audio {

// Short sounds played whole (the start tone). Register and play from any thread; the completion runs on a
// background thread once the sound has played.
using SystemSoundID = std::uint32_t;

// Decodes the file now; a file that cannot be read fails at once (kErrFileNotFound, kErrFileType, kErrDataFormat).
OSStatus systemSoundCreate(std::string const& path, SystemSoundID* soundId);
// kErrInvalidParameter for an unknown id, kErrNoDevice when nothing can play; the completion then never runs.
OSStatus systemSoundPlay(SystemSoundID soundId, std::function<void()> completion = {});
OSStatus systemSoundDispose(SystemSoundID soundId);

// The path of a sound resource of the bundle (its sounds/ folder, else its root); "" when absent.
std::string bundleSoundPath(std::string const& name, std::string const& extension);

}
