/*
 * Feeds argument lists to parseCommandLine and checks what comes back: options when the list is
 * accepted, otherwise a message and an exit code. Refused input ends with code 2, while a request
 * for help also carries no options but ends with code 0.
 */
#include "host/CommandLine.h"

#include <gtest/gtest.h>

using host::parseCommandLine;

TEST(CommandLine, DefaultsToThePhoneInPortrait)
{
    auto parsed = parseCommandLine({});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->device, "iphone");
    EXPECT_FALSE(parsed.options->landscape);
    EXPECT_EQ(parsed.options->automation, "");
    EXPECT_TRUE(parsed.options->files.empty());
}

TEST(CommandLine, ReadsOptionsActionsAndFiles)
{
    // A lone "-" is the value of --automation when it follows that option and a file when it
    // stands at the end. After "--" even a name with leading dashes is a file.
    auto parsed = parseCommandLine({ "--device", "ipad", "--landscape", "--automation", "-", "--action", "Record",
                                     "talk.mp3", "--action", "Play", "--scale", "2", "--", "--odd name.wav", "-" });
    ASSERT_TRUE(parsed.options) << parsed.message;
    auto const& o = *parsed.options;
    EXPECT_EQ(o.device, "ipad");
    EXPECT_TRUE(o.landscape);
    EXPECT_EQ(o.automation, "-");
    EXPECT_DOUBLE_EQ(o.scale, 2);
    EXPECT_EQ(o.actions, (std::vector<std::string> { "Record", "Play" }));
    EXPECT_EQ(o.files, (std::vector<std::string> { "talk.mp3", "--odd name.wav", "-" }));
}

TEST(CommandLine, RefusesWhatItDoesNotKnow)
{
    // Refusal covers missing values as well as wrong ones: "record" fails on its case alone, and
    // "2x" fails because text is left over after the number.
    for (auto const& args : std::vector<std::vector<std::string>> {
             { "--device", "watch" }, { "--device" }, { "--action", "Stop" }, { "--action", "record" },
             { "--automation" }, { "--scale", "0" }, { "--scale", "2x" }, { "--verbose" } }) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        auto parsed = parseCommandLine(args);
        EXPECT_FALSE(parsed.options);
        EXPECT_EQ(parsed.exitCode, 2);
        EXPECT_NE(parsed.message.find("usage:"), std::string::npos);
    }
}

TEST(CommandLine, HelpPrintsUsageAndSucceeds)
{
    auto parsed = parseCommandLine({ "--help" });
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.exitCode, 0);
    EXPECT_NE(parsed.message.find("--automation"), std::string::npos);
}
