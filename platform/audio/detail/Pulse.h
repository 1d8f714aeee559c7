#pragma once
#include <string>

#include "audio/Device.h"

namespace audio::detail {

// Connects to the server (bounded wait) and reads its default rate, the default source's channels and the ports of
// the default source and sink. false with a reason when it does not answer.
bool probePulse(std::string const& server, DeviceProperties& properties, std::string& reason);

}
