/*
 * Checks how one line of an automation script becomes a command. parseAutomationLine gives a
 * command with its kind, its name and the fields that kind uses, or no command at all. In the
 * second case the error text decides: it is empty for a blank or comment line and filled for a
 * malformed one. parseRowReference is a separate step that splits a name such as listView[3] into
 * a table and a cell.
 */
#include "host/AutomationCommand.h"

#include <gtest/gtest.h>

using host::AutomationCommand;
using host::parseAutomationLine;
using Kind = AutomationCommand::Kind;

TEST(AutomationCommand, ParsesEachCommand)
{
    struct Case {
        std::string line;
        Kind kind;
        std::string name;
        double seconds;
    };
    // Tap, type, alert and shot take the rest of the line as one name, so spaces inside it need no
    // quotes; those around it are dropped unless quoted. An apostrophe does not open a quote, and
    // the carriage return of a Windows line ending is ignored.
    for (auto const& c : std::vector<Case> {
             { "tap recordButton", Kind::Tap, "recordButton", 0 },
             { "  tap   Playback speed  ", Kind::Tap, "Playback speed", 0 },
             { "tap \"Playback speed\"", Kind::Tap, "Playback speed", 0 },
             { "type Lecture 3", Kind::Type, "Lecture 3", 0 },
             { "type \"  padded \"", Kind::Type, "  padded ", 0 },
             { "alert Ok", Kind::Alert, "Ok", 0 },
             { "alert Don't Allow", Kind::Alert, "Don't Allow", 0 },
             { "wait 2.5", Kind::Wait, "", 2.5 },
             { "wait 0", Kind::Wait, "", 0 },
             { "dump", Kind::Dump, "", 0 },
             { "shot /tmp/a b.png", Kind::Shot, "/tmp/a b.png", 0 },
             { "defaults skin_number", Kind::Defaults, "skin_number", 0 },
             { "quit\r", Kind::Quit, "", 0 },
         }) {
        SCOPED_TRACE(c.line);
        auto parsed = parseAutomationLine(c.line);
        ASSERT_TRUE(parsed.command) << parsed.error;
        EXPECT_EQ(parsed.command->kind, c.kind);
        EXPECT_EQ(parsed.command->name, c.name);
        EXPECT_DOUBLE_EQ(parsed.command->seconds, c.seconds);
    }
}

TEST(AutomationCommand, UntilTakesQuotedWords)
{
    // The command takes four words after until, so a value with spaces has to be quoted; inside
    // the quotes a backslash keeps the next quote as text.
    auto parsed = parseAutomationLine(R"(until songLable text "Lecture \"3\"" 1.5)");
    ASSERT_TRUE(parsed.command) << parsed.error;
    EXPECT_EQ(parsed.command->kind, Kind::Until);
    EXPECT_EQ(parsed.command->name, "songLable");
    EXPECT_EQ(parsed.command->property, "text");
    EXPECT_EQ(parsed.command->value, "Lecture \"3\"");
    EXPECT_DOUBLE_EQ(parsed.command->seconds, 1.5);

    // A quoted empty value still counts as a word; without it the line would be one word short and
    // refused.
    auto empty = parseAutomationLine(R"(until infoTrack text "" 2)");
    ASSERT_TRUE(empty.command) << empty.error;
    EXPECT_EQ(empty.command->value, "");
}

TEST(AutomationCommand, ParsesTheGestureCommands)
{
    using Direction = AutomationCommand::Direction;
    auto parse = [](std::string const& line) {
        auto parsed = parseAutomationLine(line);
        // ASSERT cannot be used in a lambda that returns a value, so a failed parse is reported
        // here and a default command lets the other checks go on.
        EXPECT_TRUE(parsed.command) << line << ": " << parsed.error;
        return parsed.command.value_or(AutomationCommand {});
    };
    auto drag = parse("drag \"left marker\" -40.5 12");
    EXPECT_EQ(drag.kind, Kind::Drag);
    EXPECT_EQ(drag.name, "left marker");
    EXPECT_DOUBLE_EQ(drag.dx, -40.5);
    EXPECT_DOUBLE_EQ(drag.dy, 12);
    EXPECT_GT(drag.seconds, 0) << "a drag without a duration still moves in steps over time";
    // A duration of 0 that is written out is kept, not replaced by the default.
    EXPECT_DOUBLE_EQ(parse("drag m 1 2 0").seconds, 0);
    EXPECT_DOUBLE_EQ(parse("hold listView[3] 1.2").seconds, 1.2);
    EXPECT_EQ(parse("hold listView[3] 1.2").name, "listView[3]");
    for (auto const& [word, direction] : std::vector<std::pair<std::string, Direction>> {
             { "left", Direction::Left }, { "right", Direction::Right }, { "up", Direction::Up }, { "down", Direction::Down } })
        EXPECT_EQ(parse("swipe pager " + word).direction, direction) << word;
    auto row = parse("row listView 2:14 playButton");
    EXPECT_EQ(row.kind, Kind::Row);
    EXPECT_EQ(row.section, 2);
    EXPECT_EQ(row.row, 14);
    EXPECT_EQ(row.inner, "playButton");
    EXPECT_EQ(parse("row listView 7").section, 0);
    EXPECT_EQ(parse("row listView 7").inner, "");
    EXPECT_EQ(parse("menu Move to Trash").name, "Move to Trash");
    EXPECT_DOUBLE_EQ(parse("slide volumeSlider -0.25").number, -0.25);
    EXPECT_EQ(parse("pinch photoView 0.5").kind, Kind::Pinch);
    EXPECT_DOUBLE_EQ(parse("pinch photoView 0.5").number, 0.5);
    EXPECT_EQ(parse("background").kind, Kind::Background);
    EXPECT_EQ(parse("foreground").kind, Kind::Foreground);
}

TEST(AutomationCommand, RowReferencesNameACellOfATable)
{
    struct Case {
        std::string name;
        bool isRow;
        std::string table;
        std::int64_t section, row;
    };
    // The last pair of brackets counts, so a[b][0] is row 0 of a[b]. Without a section the section
    // is 0. An empty table name, a negative or missing number or an unclosed bracket gives no
    // reference at all.
    for (auto const& c : std::vector<Case> {
             { "listView[3]", true, "listView", 0, 3 }, { "listView[1:12]", true, "listView", 1, 12 },
             { "a[b][0]", true, "a[b]", 0, 0 }, { "listView", false, "", 0, 0 }, { "[3]", false, "", 0, 0 },
             { "listView[]", false, "", 0, 0 }, { "listView[-1]", false, "", 0, 0 }, { "listView[1:]", false, "", 0, 0 },
             { "listView[x]", false, "", 0, 0 }, { "Track [2", false, "", 0, 0 } }) {
        SCOPED_TRACE(c.name);
        auto ref = host::parseRowReference(c.name);
        ASSERT_EQ(ref.has_value(), c.isRow);
        if (!ref)
            continue;
        EXPECT_EQ(ref->table, c.table);
        EXPECT_EQ(ref->index.section, c.section);
        EXPECT_EQ(ref->index.row, c.row);
    }
}

TEST(AutomationCommand, BlankAndCommentLinesAreNoCommand)
{
    // White space before # does not stop the line from being a comment.
    for (std::string line : { "", "   ", "# tap recordButton", "\t# note" }) {
        SCOPED_TRACE(line);
        auto parsed = parseAutomationLine(line);
        EXPECT_FALSE(parsed.command);
        EXPECT_EQ(parsed.error, "");
    }
}

TEST(AutomationCommand, RejectsMalformedLines)
{
    // A number has to fill its whole word (2s fails) and be finite (1e999 overflows, nan is
    // refused), times may not be negative, and a pinch must be above 0. Command words are matched
    // by case, surplus words are an error where a command takes a fixed number, and shot wants a
    // .png path with a name before the ending.
    for (std::string line : { "tap", "type", "alert", "wait", "wait soon", "wait -1", "wait 1e999", "wait 2s",
                              "until a b c", "until a b c d e", "until a b c later", "until a \"b c d 1",
                              "dump everything", "quit now", "shot", "shot picture.jpg", "shot .png",
                              "defaults", "press recordButton", "TAP recordButton", "drag m", "drag m 1", "drag m 1 x",
                              "drag m 1 2 -1", "drag m 1 2 3 4", "hold m", "hold m soon", "swipe m", "swipe m north",
                              "row listView", "row listView x", "row listView -1", "row listView 1:2:3",
                              "row listView 1 a b", "menu", "slide m", "slide m loud", "slide m nan",
                              "pinch m", "pinch m 0", "pinch m -2", "pinch m big", "pinch m 2 3",
                              "background now", "foreground 1" }) {
        SCOPED_TRACE(line);
        auto parsed = parseAutomationLine(line);
        EXPECT_FALSE(parsed.command);
        EXPECT_NE(parsed.error, "");
    }
}
