#pragma once
#include <string>

#include "audio/Device.h"

namespace audio::detail {

// Connects to the server (bounded wait) and reads its default rate, the default source's channels and the ports of
// the default source and sink. false with a reason when it does not answer.
bool probePulse(std::string const& server, DeviceProperties& properties, std::string& reason);

}

namespace audio::detail {

// Watches the server for sources and sinks that come and go or a changed default, and hands the new route to
// Device::changeRoute (reason: a new device, or an old device gone). One watch at a time; a new one replaces it,
// an empty server name ("") with `stop` ends it.
void watchPulseRoute(std::string const& server, bool stop = false);

}
