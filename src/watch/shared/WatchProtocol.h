#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"

// What the phone and the watch say to each other over the watch session: the command words, the keys of the
// dictionaries, the phone's audio states, and helpers that build and read those dictionaries. Both programs
// include this header; it has no state and any thread may use it.
namespace watchprotocol {

// Keys. Both "CategoryName" (the category the watch chose) and "categoryName" (the one the phone shows) exist.
namespace key {
inline constexpr char Command[] = "Command";
inline constexpr char Confirmation[] = "Confirmation";
inline constexpr char CategoryName[] = "CategoryName";
inline constexpr char categoriesKey[] = "categoriesKey";
inline constexpr char audioState[] = "audioState";
inline constexpr char trackName[] = "trackName";
inline constexpr char countTracks[] = "countTracks";
inline constexpr char selected[] = "selected";
inline constexpr char duration[] = "duration";
inline constexpr char playTime[] = "playTime";
inline constexpr char recordedTime[] = "recordedTime";
inline constexpr char categoryName[] = "categoryName";
inline constexpr char fileName[] = "fileName";
}

// The words of "Command". Matching is exact and case-sensitive.
namespace word {
inline constexpr char init[] = "init";
inline constexpr char updateWatchState[] = "updateWatchState";
inline constexpr char Record[] = "Record";
inline constexpr char RecordPause[] = "RecordPause";
inline constexpr char Play[] = "Play";
inline constexpr char PlayPause[] = "PlayPause";
inline constexpr char Stop[] = "Stop";
inline constexpr char Next[] = "Next";
inline constexpr char Prev[] = "Prev";
inline constexpr char categories[] = "categories";
inline constexpr char setNewCategory[] = "setNewCategory";
inline constexpr char deleteLastTrack[] = "deleteLastTrack";   // the phone's acknowledgment of a received file
inline constexpr char Unknown[] = "Unknown";                   // the confirmation of a word the phone does not know
}

// The watch's commands to the phone. "Next" moves one row up the list (index - 1), "Prev" one row down.
enum class Command {
    Init,
    UpdateWatchState,
    Record,
    RecordPause,
    Play,
    PlayPause,
    Stop,
    Next,
    Prev,
    Categories,
    SetNewCategory,
    Unknown,   // any other word, a missing "Command", or one that is not a string
};

// The phone's audio state as the state reply carries it.
enum class AudioState : std::int32_t {
    Stopped = 0,
    Playing = 1,
    RecordingPaused = 2,
    PlaybackPaused = 3,
    Recording = 4,
    RecordingPausedClosed = 5,   // the phone sends no state reply at all
};

char const* commandWord(Command command);   // "Unknown" for Command::Unknown
Command commandOf(fnd::Value const& message);

// {"Command": word}; for Command::Unknown, {"Command": "Unknown"}.
fnd::Value makeCommand(Command command);
fnd::Value makeSetNewCategory(std::string const& categoryName);
// The chosen category of a "setNewCategory" message; "" when it is missing or not a string.
std::string categoryNameOf(fnd::Value const& message);

// {"Confirmation": word} for the seven transport commands (Record to Prev), {"Confirmation": "Unknown"} for the
// rest. "categories", "updateWatchState" and "setNewCategory" have answers of their own, not this one.
fnd::Value makeConfirmation(Command command);

fnd::Value makeCategoriesReply(std::vector<std::string> const& categoryNames);
// The names of a "categories" reply, in order; entries that are not strings are left out.
std::vector<std::string> categoriesOf(fnd::Value const& reply);

// The phone's state, as it answers "updateWatchState". Times are whole seconds; counts and indices are the
// 32-bit numbers the reply carries (selected is -1 when no row is selected).
struct PhoneState {
    AudioState audioState = AudioState::Stopped;
    std::string trackName;
    std::int32_t countTracks = 0;
    std::int32_t selected = -1;
    std::int32_t duration = 0;
    std::int32_t playTime = 0;
    std::int32_t recordedTime = 0;
    std::string categoryName;
};

// The keys each state carries: stopped has trackName, countTracks, selected, duration, audioState and
// categoryName; playing and playback paused have playTime, duration, trackName, countTracks, selected and
// audioState; recording and recording paused have recordedTime, trackName, countTracks, selected and audioState.
// State 5 has no reply (nullopt).
std::optional<fnd::Value> makeStateReply(PhoneState const& state);
// The watch's reading of a state reply: absent keys read as 0 or empty, times truncated to whole seconds.
PhoneState readStateReply(fnd::Value const& reply);

// {"Command": "deleteLastTrack", "fileName": name}: the phone holds the watch's recording of that name.
fnd::Value makeDeleteLastTrack(std::string const& fileName);
// The file name of an acknowledgment; nullopt for any other dictionary or a "fileName" that is not a string.
std::optional<std::string> deleteLastTrackFileName(fnd::Value const& dictionary);

// The user info of the glance's Handoff activity: {"Command": "init"}.
fnd::Value handoffUserInfo();

}
