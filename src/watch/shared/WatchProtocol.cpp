/*
 * Builds and reads the dictionaries that pass between phone and watch. One table pairs commands
 * with their words and is scanned in both directions, by commandWord when a message is built and
 * by commandOf when one arrives. Readers check a string's type before taking it, so a malformed
 * message ends as Unknown, an empty string or nullopt. A state reply carries the keys of its audio
 * state alone, and readStateReply asks for every key whichever state it finds.
 */
#include "watch/shared/WatchProtocol.h"

#include <array>
#include <cmath>
#include <utility>

namespace watchprotocol {

namespace {

using fnd::Value;

// Unknown has no row, so both lookups reach it by falling out of their loops. deleteLastTrack has
// none either: commandOf reads it as Unknown, and deleteLastTrackFileName recognises it. Keep the
// size equal to the rows, since a spare element would hold a null word that commandOf compares
// with.
constexpr std::array<std::pair<Command, char const*>, 11> kWords { {
    { Command::Init, word::init },
    { Command::UpdateWatchState, word::updateWatchState },
    { Command::Record, word::Record },
    { Command::RecordPause, word::RecordPause },
    { Command::Play, word::Play },
    { Command::PlayPause, word::PlayPause },
    { Command::Stop, word::Stop },
    { Command::Next, word::Next },
    { Command::Prev, word::Prev },
    { Command::Categories, word::categories },
    { Command::SetNewCategory, word::setNewCategory },
} };

bool isTransport(Command c)
{
    switch (c) {
    case Command::Record:
    case Command::RecordPause:
    case Command::Play:
    case Command::PlayPause:
    case Command::Stop:
    case Command::Next:
    case Command::Prev: return true;
    default: return false;
    }
}

}

char const* commandWord(Command command)
{
    for (auto const& [c, w] : kWords)
        if (c == command)
            return w;
    return word::Unknown;
}

Command commandOf(fnd::Value const& message)
{
    Value const& v = message[key::Command];
    if (!v.isString())
        return Command::Unknown;
    auto const& s = v.stringValue();
    for (auto const& [c, w] : kWords)
        if (s == w)
            return c;
    return Command::Unknown;
}

fnd::Value makeCommand(Command command)
{
    return fnd::Dictionary { { key::Command, commandWord(command) } };
}

fnd::Value makeSetNewCategory(std::string const& categoryName)
{
    return fnd::Dictionary { { key::Command, word::setNewCategory }, { key::CategoryName, categoryName } };
}

std::string categoryNameOf(fnd::Value const& message)
{
    Value const& v = message[key::CategoryName];
    return v.isString() ? v.stringValue() : std::string();
}

fnd::Value makeConfirmation(Command command)
{
    // Init has a word in the table but is no transport command, so it is confirmed as "Unknown",
    // while Play is confirmed as "Play".
    return fnd::Dictionary { { key::Confirmation, isTransport(command) ? commandWord(command) : word::Unknown } };
}

fnd::Value makeCategoriesReply(std::vector<std::string> const& categoryNames)
{
    fnd::Array names(categoryNames.begin(), categoryNames.end());
    return fnd::Dictionary { { key::categoriesKey, std::move(names) } };
}

std::vector<std::string> categoriesOf(fnd::Value const& reply)
{
    std::vector<std::string> names;
    for (auto const& v : reply[key::categoriesKey].arrayValue())
        if (v.isString())
            names.push_back(v.stringValue());
    return names;
}

std::optional<fnd::Value> makeStateReply(PhoneState const& state)
{
    fnd::Dictionary d {
        { key::audioState, std::int32_t(state.audioState) },
        { key::trackName, state.trackName },
        { key::countTracks, state.countTracks },
        { key::selected, state.selected },
    };
    switch (state.audioState) {
    case AudioState::Stopped:
        d[key::duration] = state.duration;
        d[key::categoryName] = state.categoryName;
        break;
    case AudioState::Playing:
    case AudioState::PlaybackPaused:
        d[key::playTime] = state.playTime;
        d[key::duration] = state.duration;
        break;
    case AudioState::Recording:
    case AudioState::RecordingPaused:
        d[key::recordedTime] = state.recordedTime;
        break;
    case AudioState::RecordingPausedClosed:
    // Also catches numbers outside the enum, which readStateReply can produce because it casts the
    // peer's integer unchecked.
    default:
        return std::nullopt;
    }
    return fnd::Value(std::move(d));
}

PhoneState readStateReply(fnd::Value const& reply)
{
    // A peer's time outside the 32-bit range (or not a number at all) reads as 0, never as an undefined cast.
    auto whole = [&](char const* k) {
        double v = reply[k].doubleValue();
        // The cast truncates toward zero, so the open bounds lie one beyond the 32-bit limits:
        // 2147483647.9 still becomes 2147483647, and 59.9 becomes 59. The test must come before
        // the cast, which is undefined for values that do not fit.
        return std::isfinite(v) && v > -2147483649.0 && v < 2147483648.0 ? std::int32_t(v) : 0;
    };
    PhoneState s;
    s.audioState = AudioState(std::int32_t(reply[key::audioState].intValue()));
    s.trackName = reply[key::trackName].isString() ? reply[key::trackName].stringValue() : std::string();
    s.countTracks = std::int32_t(reply[key::countTracks].intValue());
    s.selected = std::int32_t(reply[key::selected].intValue());
    s.duration = whole(key::duration);
    s.playTime = whole(key::playTime);
    s.recordedTime = whole(key::recordedTime);
    s.categoryName = reply[key::categoryName].isString() ? reply[key::categoryName].stringValue() : std::string();
    return s;
}

fnd::Value makeDeleteLastTrack(std::string const& fileName)
{
    return fnd::Dictionary { { key::Command, word::deleteLastTrack }, { key::fileName, fileName } };
}

std::optional<std::string> deleteLastTrackFileName(fnd::Value const& dictionary)
{
    Value const& command = dictionary[key::Command];
    Value const& name = dictionary[key::fileName];
    // The type test stands before stringValue() in the chain, and the word is compared directly
    // because commandOf would answer Unknown for it.
    if (!command.isString() || command.stringValue() != word::deleteLastTrack || !name.isString())
        return std::nullopt;
    return name.stringValue();
}

fnd::Value handoffUserInfo()
{
    return makeCommand(Command::Init);
}

}
