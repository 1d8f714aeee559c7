/*
 * Checks when the rating prompt appears and what its buttons lead to. Tests feed launches,
 * foreground entries and significant events to the shared prompt, with a threshold of two events,
 * then look for an alert on top. Store links go to a recorded list instead of a browser. The
 * prompt, the user defaults and the application are process-wide, so they are reset before and
 * after each test.
 */
#include <gtest/gtest.h>

#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "services/RatePrompt.h"
#include "support/TempDir.h"
#include "ui/Alert.h"
#include "ui/Application.h"

namespace {

class RatePromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sandbox goes in first and comes out last in TearDown, so the stores reset in between
        // work inside the temporary directory.
        fnd::Locations::setSandboxForTesting(dir.path());
        fnd::RunLoop::resetMainForTesting(true);
        fnd::UserDefaults::resetStandardForTesting();
        ui::Application::resetForTesting();
        // The opener holds a pointer to the fixture; TearDown resets the application before the
        // fixture goes away.
        ui::Application::shared().setURLOpener([this](std::string const& url) {
            opened.push_back(url);
            return true;
        });
        svc::RatePrompt::resetSharedForTesting();
        prompt().setAppStoreID("123456789");
        prompt().setSignificantEventsUntilPrompt(2);
    }
    void TearDown() override
    {
        ui::Alert::dismissAllForTesting();
        svc::RatePrompt::resetSharedForTesting();
        ui::Application::resetForTesting();
        fnd::UserDefaults::resetStandardForTesting();
        fnd::Locations::setSandboxForTesting("");
    }
    svc::RatePrompt& prompt() { return svc::RatePrompt::shared(); }
    bool shown() const
    {
        // Turns the run loop first, so an alert whose showing was queued counts as shown.
        fnd::RunLoop::main().runUntilIdle();
        return ui::Alert::topmost() != nullptr;
    }

    testing_support::TempDir dir;
    std::vector<std::string> opened;
};

TEST_F(RatePromptTest, AsksOnlyAfterTheSignificantEventsAndWhenAllowed)
{
    prompt().appLaunched(true);
    prompt().userDidSignificantEvent(true);
    EXPECT_FALSE(shown()) << "one event of two";
    // Passing false still counts the event, bringing it to two, but holds the question back until
    // the next call that allows it, here the return to the foreground.
    prompt().userDidSignificantEvent(false);
    EXPECT_FALSE(shown()) << "counted, but not allowed to ask";
    EXPECT_EQ(prompt().significantEventCount(), 2);
    prompt().appEnteredForeground(true);
    ASSERT_TRUE(shown());
    EXPECT_EQ(ui::Alert::topmost()->buttonTitles(),
              (std::vector<std::string> { "No, Thanks", "Rate It Now", "Remind Me Later" }));
}

TEST_F(RatePromptTest, StaysHiddenWhileHeld)
{
    bool locked = true;
    // The hold captures the flag by reference and is asked anew on each attempt, so clearing the
    // flag is enough.
    prompt().setHold([&] { return locked; });
    prompt().userDidSignificantEvent(true);
    prompt().userDidSignificantEvent(true);
    EXPECT_FALSE(shown());
    locked = false;
    prompt().appEnteredForeground(true);
    EXPECT_TRUE(shown());
}

TEST_F(RatePromptTest, AnswersDecideWhatComesNext)
{
    struct Case { std::string button; bool opensStore; bool asksAgain; };
    for (auto const& c : std::vector<Case> { { "Rate It Now", true, false }, { "No, Thanks", false, false },
                                             { "Remind Me Later", false, true } }) {
        SCOPED_TRACE(c.button);
        // Clearing the done mark and the count lets each answer start from a fresh user.
        fnd::UserDefaults::standard().removeObject(svc::RatePrompt::kDoneKey);
        fnd::UserDefaults::standard().removeObject(svc::RatePrompt::kEventsKey);
        opened.clear();
        prompt().userDidSignificantEvent(true);
        prompt().userDidSignificantEvent(true);
        ASSERT_TRUE(shown());
        ASSERT_TRUE(ui::Alert::topmost()->pressButton(c.button));
        EXPECT_FALSE(shown());
        EXPECT_EQ(opened, c.opensStore ? std::vector<std::string> { "https://apps.apple.com/app/id123456789" }
                                       : std::vector<std::string> {});
        prompt().userDidSignificantEvent(true);
        prompt().userDidSignificantEvent(true);
        // Two more events reach the threshold again, so the alert's absence is due to the answer
        // given, not the count.
        EXPECT_EQ(shown(), c.asksAgain) << "two more events";
        ui::Alert::dismissAllForTesting();
    }
}

TEST_F(RatePromptTest, WithoutStoreIdentifierNeverAsks)
{
    prompt().setAppStoreID("");
    // Five events are well past the threshold of two, so the missing identifier alone keeps the
    // prompt away.
    for (int i = 0; i < 5; ++i)
        prompt().userDidSignificantEvent(true);
    EXPECT_FALSE(shown());
}

}
