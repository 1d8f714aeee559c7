/*
 * Checks the dictionaries that a watch and a phone exchange: commands one way, and confirmations,
 * state replies and category lists the other. Tables of hand-written and library-made messages go
 * through the readers, with SCOPED_TRACE marking the failing row. Where a message must survive
 * transport it first makes a CBOR round trip, so the readers see decoded values and not the
 * objects the makers built. Malformed messages stand beside well-formed ones, because the readers
 * answer them with fallback values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "watch/shared/WatchProtocol.h"

using fnd::Dictionary;
using fnd::Value;
using namespace watchprotocol;

namespace {

// A set drops the order of the keys, so a comparison fails on a missing or an extra key but not on
// their sequence.
std::set<std::string> keysOf(Value const& v)
{
    std::set<std::string> keys;
    for (auto const& [k, e] : v.dictionaryValue())
        keys.insert(k);
    return keys;
}

// What the watch reads after the dictionary has crossed the link.
Value crossed(Value const& v)
{
    return *Value::fromCbor(v.toCbor());
}

}

// Matching is exact in both the key and the word: a different case, a leading space, a non-string
// value or a message that is no dictionary gives Command::Unknown.
TEST(WatchProtocol, CommandWordsMatchExactly)
{
    struct Case {
        char const* what;
        Value message;
        Command command;
    };
    std::vector<Case> cases {
        { "Record", Dictionary { { "Command", "Record" } }, Command::Record },
        { "Prev", Dictionary { { "Command", "Prev" } }, Command::Prev },
        { "init", Dictionary { { "Command", "init" } }, Command::Init },
        { "updateWatchState", Dictionary { { "Command", "updateWatchState" } }, Command::UpdateWatchState },
        { "setNewCategory", Dictionary { { "Command", "setNewCategory" } }, Command::SetNewCategory },
        { "other case", Dictionary { { "Command", "record" } }, Command::Unknown },
        { "leading space", Dictionary { { "Command", " Stop" } }, Command::Unknown },
        { "key in other case", Dictionary { { "command", "Stop" } }, Command::Unknown },
        { "a number", Dictionary { { "Command", 4 } }, Command::Unknown },
        { "missing", Dictionary {}, Command::Unknown },
        { "not a dictionary", Value("Record"), Command::Unknown },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(commandOf(c.message), c.command);
    }
    // Every word the watch builds is read back as the same command.
    for (auto c : { Command::Init, Command::UpdateWatchState, Command::Record, Command::RecordPause, Command::Play,
                    Command::PlayPause, Command::Stop, Command::Next, Command::Prev, Command::Categories,
                    Command::SetNewCategory }) {
        SCOPED_TRACE(commandWord(c));
        EXPECT_EQ(commandOf(crossed(makeCommand(c))), c);
    }
    auto category = crossed(makeSetNewCategory("Lectures"));
    EXPECT_EQ(commandOf(category), Command::SetNewCategory);
    EXPECT_EQ(categoryNameOf(category), "Lectures");
    // A category name that is a number is not converted to text: 3 reads as an empty string.
    EXPECT_EQ(categoryNameOf(Dictionary { { "CategoryName", 3 } }), "");
}

// Commands outside the transport group still get a confirmation dictionary, but with the word
// "Unknown": Stop gives "Stop", while Init gives "Unknown".
TEST(WatchProtocol, OnlyTransportCommandsAreConfirmedByName)
{
    struct Case {
        Command command;
        char const* confirmation;
    };
    for (auto const& [command, confirmation] : std::vector<Case> {
             { Command::Record, "Record" }, { Command::RecordPause, "RecordPause" }, { Command::Play, "Play" },
             { Command::PlayPause, "PlayPause" }, { Command::Stop, "Stop" }, { Command::Next, "Next" },
             { Command::Prev, "Prev" }, { Command::Init, "Unknown" }, { Command::Unknown, "Unknown" },
             { Command::UpdateWatchState, "Unknown" }, { Command::Categories, "Unknown" },
             { Command::SetNewCategory, "Unknown" } }) {
        SCOPED_TRACE(confirmation);
        EXPECT_EQ(makeConfirmation(command), Value(Dictionary { { "Confirmation", confirmation } }));
    }
}

TEST(WatchProtocol, EachStateReplyCarriesTheKeysOfItsState)
{
    using Keys = std::set<std::string>;
    struct Case {
        AudioState state;
        Keys keys;
    };
    // Four keys appear in each state: trackName, countTracks, selected and audioState. The playing
    // states add playTime and duration, the recording states recordedTime, and Stopped duration
    // and categoryName.
    std::vector<Case> cases {
        { AudioState::Stopped,
          Keys { "trackName", "countTracks", "selected", "duration", "audioState", "categoryName" } },
        { AudioState::Playing, Keys { "playTime", "duration", "trackName", "countTracks", "selected", "audioState" } },
        { AudioState::PlaybackPaused,
          Keys { "playTime", "duration", "trackName", "countTracks", "selected", "audioState" } },
        { AudioState::Recording, Keys { "recordedTime", "trackName", "countTracks", "selected", "audioState" } },
        { AudioState::RecordingPaused, Keys { "recordedTime", "trackName", "countTracks", "selected", "audioState" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(int(c.state));
        PhoneState s;
        s.audioState = c.state;
        auto reply = makeStateReply(s);
        // The reply is dereferenced below, so an empty one has to end the test here; EXPECT_TRUE
        // would run on into the dereference.
        ASSERT_TRUE(reply);
        EXPECT_EQ(keysOf(*reply), c.keys);
        // The state travels as its integer value, so renumbering AudioState changes what the peer
        // reads.
        EXPECT_EQ((*reply)["audioState"], Value(int(c.state)));
    }
    PhoneState closed;
    closed.audioState = AudioState::RecordingPausedClosed;
    // This state has no reply at all, so callers must test the result before they dereference it.
    EXPECT_FALSE(makeStateReply(closed));
}

TEST(WatchProtocol, TheWatchReadsAStateReplyAsThePhoneMeantIt)
{
    // The initialiser is positional: 12, 3, 95 and 41 come back below as countTracks, selected,
    // duration and playTime, so reordering the fields of PhoneState would break it.
    PhoneState playing { AudioState::Playing, "Lecture 3", 12, 3, 95, 41, 0, "Work" };
    auto read = readStateReply(crossed(*makeStateReply(playing)));
    EXPECT_EQ(read.audioState, AudioState::Playing);
    EXPECT_EQ(read.trackName, "Lecture 3");
    EXPECT_EQ(read.countTracks, 12);
    EXPECT_EQ(read.selected, 3);
    EXPECT_EQ(read.duration, 95);
    EXPECT_EQ(read.playTime, 41);
    EXPECT_EQ(read.categoryName, "");   // not part of a playing reply

    // The empty list in state 0, and times sent as fractions, truncated toward zero.
    PhoneState empty { AudioState::Stopped, "", 0, -1, 0, 0, 0, "Uncategorized" };
    auto readEmpty = readStateReply(crossed(*makeStateReply(empty)));
    EXPECT_EQ(readEmpty.selected, -1);
    EXPECT_EQ(readEmpty.trackName, "");
    EXPECT_EQ(readEmpty.categoryName, "Uncategorized");
    // Here 4 is the number that stands for Recording, and 7.9 gives 7 where rounding would give 8.
    auto fractions = readStateReply(Dictionary { { "audioState", 4 }, { "recordedTime", 7.9 } });
    EXPECT_EQ(fractions.recordedTime, 7);
    EXPECT_EQ(fractions.audioState, AudioState::Recording);

    // A peer's times past the 32-bit range, or no number at all, read as 0.
    auto wild = readStateReply(Dictionary { { "duration", std::nan("") }, { "playTime", 1e300 },
                                            { "recordedTime", -5e9 }, { "audioState", 1 } });
    // NaN, 1e300 and -5e9 (below the 32-bit minimum of -2147483648) become 0 and are not clamped
    // to the nearest limit.
    EXPECT_EQ(wild.duration, 0);
    EXPECT_EQ(wild.playTime, 0);
    EXPECT_EQ(wild.recordedTime, 0);
}

TEST(WatchProtocol, CategoriesAndAcknowledgmentsReadBack)
{
    auto reply = crossed(makeCategoriesReply({ "Work", "Ideas", "Lectures" }));
    EXPECT_EQ(categoriesOf(reply), (std::vector<std::string> { "Work", "Ideas", "Lectures" }));
    // The number between the two strings is skipped, and the remaining names keep their order.
    EXPECT_EQ(categoriesOf(Dictionary { { "categoriesKey", fnd::Array { "A", 3, "B" } } }),
              (std::vector<std::string> { "A", "B" }));

    struct Case {
        char const* what;
        Value dictionary;
        // nullopt means the dictionary is no usable delete request: the command word differs, or
        // the file name is missing or not a string.
        std::optional<std::string> fileName;
    };
    std::vector<Case> cases {
        { "made here", crossed(makeDeleteLastTrack("1766117400.mp4")), "1766117400.mp4" },
        { "other command", Dictionary { { "Command", "init" }, { "fileName", "a.mp4" } }, std::nullopt },
        { "no file name", Dictionary { { "Command", "deleteLastTrack" } }, std::nullopt },
        { "file name a number", Dictionary { { "Command", "deleteLastTrack" }, { "fileName", 5 } }, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(deleteLastTrackFileName(c.dictionary), c.fileName);
    }
    EXPECT_EQ(handoffUserInfo(), Value(Dictionary { { "Command", "init" } }));
}
