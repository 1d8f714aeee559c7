#pragma once
#include <memory>

#include "audio/CaptureSource.h"

namespace audio::detail {

// The capture source of the chosen device: the synthetic microphone, a silent one for the null device, or a new
// PulseAudio source. nullptr with kErrNoDevice or kErrPermission.
std::shared_ptr<CaptureSource> makeDeviceCaptureSource(OSStatus* status);

// A PulseAudio record stream (PulseCapture.cpp).
std::shared_ptr<CaptureSource> makePulseCaptureSource(std::string const& server);

}
