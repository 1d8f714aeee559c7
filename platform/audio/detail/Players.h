#pragma once

namespace audio::detail {

// Pauses every playing player, as an interruption does on the phone (Player.cpp). Main thread.
void pauseAllPlayers();

}
