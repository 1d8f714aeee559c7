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
    auto parsed = parseAutomationLine(R"(until songLable text "Lecture \"3\"" 1.5)");
    ASSERT_TRUE(parsed.command) << parsed.error;
    EXPECT_EQ(parsed.command->kind, Kind::Until);
    EXPECT_EQ(parsed.command->name, "songLable");
    EXPECT_EQ(parsed.command->property, "text");
    EXPECT_EQ(parsed.command->value, "Lecture \"3\"");
    EXPECT_DOUBLE_EQ(parsed.command->seconds, 1.5);

    auto empty = parseAutomationLine(R"(until infoTrack text "" 2)");
    ASSERT_TRUE(empty.command) << empty.error;
    EXPECT_EQ(empty.command->value, "");
}

TEST(AutomationCommand, BlankAndCommentLinesAreNoCommand)
{
    for (std::string line : { "", "   ", "# tap recordButton", "\t# note" }) {
        SCOPED_TRACE(line);
        auto parsed = parseAutomationLine(line);
        EXPECT_FALSE(parsed.command);
        EXPECT_EQ(parsed.error, "");
    }
}

TEST(AutomationCommand, RejectsMalformedLines)
{
    for (std::string line : { "tap", "type", "alert", "wait", "wait soon", "wait -1", "wait 1e999", "wait 2s",
                              "until a b c", "until a b c d e", "until a b c later", "until a \"b c d 1",
                              "dump everything", "quit now", "shot", "shot picture.jpg", "shot .png",
                              "defaults", "press recordButton", "TAP recordButton" }) {
        SCOPED_TRACE(line);
        auto parsed = parseAutomationLine(line);
        EXPECT_FALSE(parsed.command);
        EXPECT_NE(parsed.error, "");
    }
}
