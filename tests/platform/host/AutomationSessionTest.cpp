/*
 * Checks the session's everyday commands on a small window, such as tap, wait, until, type, alert,
 * defaults, shot and quit, and the reading of commands from a file. Lines are submitted in order,
 * the main run loop carries them out, and the answers come back through a callback that parses
 * them into a vector. Screenshot and quit are replaced by callbacks that merely note the call.
 * Tests that depend on time move the loop's clock to just before and just after the expected
 * moment.
 */
#include "host/AutomationSession.h"

#include <gtest/gtest.h>

#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "support/TempDir.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Label.h"
#include "ui/TextField.h"
#include "ui/Window.h"

namespace {

// Notes the index of the alert button clicked; the negative start value tells "not clicked" from
// button 0.
class Recorder : public ui::AlertViewDelegate {
public:
    void clickedButtonAtIndex(ui::AlertView&, std::int64_t index) override { clicked = index; }
    std::int64_t clicked = -2;
};

class AutomationSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::RunLoop::resetMainForTesting(true);
        ui::Application::resetForTesting();
        fnd::Locations::setSandboxForTesting(sandbox.path());
        fnd::UserDefaults::resetStandardForTesting();
        window = std::make_shared<ui::Window>(ui::Rect { 0, 0, 320, 480 });
        window->makeKeyAndVisible();
        ok = ui::make<ui::Button>(ui::Rect { 10, 10, 60, 40 });
        ok->setName("okButton");
        ok->addTarget(this, [this](ui::Control&) { ++taps; }, ui::TouchUpInside);
        speed = ui::make<ui::Button>(ui::Rect { 100, 10, 60, 40 });
        // Has no name, just a label with a space in it: the tap must fall back to the label and
        // take the rest of the line as one name.
        speed->setAccessibilityLabel("Playback speed");
        speed->addTarget(this, [this](ui::Control&) { ++speedTaps; }, ui::TouchUpInside);
        status = ui::make<ui::Label>(ui::Rect { 10, 100, 200, 20 });
        status->setName("status");
        status->setText("idle");
        for (auto const& v : std::vector<ui::ViewPtr> { ok, speed, status })
            window->addSubview(v);

        host::AutomationSession::Environment env;
        env.window = window.get();
        env.answer = [this](std::string const& line) {
            auto v = fnd::Value::fromJson(line);
            ASSERT_TRUE(v) << line;
            answers.push_back(*v);
        };
        // Writes no file. One path is made to fail so that the refusal of a shot can be tested.
        env.screenshot = [this](std::string const& path) {
            shots.push_back(path);
            return path != "/nowhere/x.png";
        };
        // Counted instead of ending the process, so the test can go on to see that later commands
        // are dropped.
        env.quit = [this] { ++quits; };
        session = std::make_unique<host::AutomationSession>(env);
    }

    void TearDown() override
    {
        // The session holds a plain pointer to the window and callbacks into this fixture, so it
        // is destroyed while they still exist.
        session.reset();
        // Undone here because the temporary directory is a member and ends after TearDown; the
        // path would otherwise outlast it.
        fnd::Locations::setSandboxForTesting("");
    }

    // Needs at least one answer, so run the loop before calling it.
    fnd::Value const& last() { return answers.back(); }

    testing_support::TempDir sandbox;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::Button> ok, speed;
    std::shared_ptr<ui::Label> status;
    std::unique_ptr<host::AutomationSession> session;
    std::vector<fnd::Value> answers;
    std::vector<std::string> shots;
    int taps = 0, speedTaps = 0, quits = 0;
};

}

TEST_F(AutomationSessionTest, TapsByNameOrAccessibilityLabelTheWayAPersonDoes)
{
    session->submit("tap okButton");
    session->submit("tap Playback speed");
    fnd::RunLoop::main().runUntilIdle();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0]["ok"].boolValue()) << answers[0].toJson();
    EXPECT_TRUE(answers[1]["ok"].boolValue()) << answers[1].toJson();
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(speedTaps, 1);

    // Covered: the touch goes to what is on top, and the tap is refused.
    auto cover = ui::make<ui::View>(ui::Rect { 0, 0, 320, 60 });
    // Reaches down to y 60 and so lies over both buttons, which end at y 50.
    window->addSubview(cover);
    session->submit("tap okButton");
    speed->setEnabled(false);
    session->submit("tap Playback speed");
    session->submit("tap missing");
    fnd::RunLoop::main().runUntilIdle();
    ASSERT_EQ(answers.size(), 5u);
    // Answers 2 to 4 are the three refusals; 0 and 1 belong to the taps that worked.
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_FALSE(answers[i]["ok"].boolValue()) << answers[i].toJson();
        EXPECT_EQ(answers[i]["command"].stringValue(), "tap");
        EXPECT_NE(answers[i]["error"].stringValue(), "");
    }
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(speedTaps, 1);
}

TEST_F(AutomationSessionTest, WaitLetsTheClockRunAndKeepsTheOrder)
{
    session->submit("wait 2");
    session->submit("dump");
    // At 1.9 seconds the wait still holds back the dump queued behind it; at 2.1 both have
    // answered, in the order given.
    fnd::RunLoop::main().runFor(1.9);
    EXPECT_TRUE(answers.empty());
    fnd::RunLoop::main().runFor(0.2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0]["command"].stringValue(), "wait");
    EXPECT_EQ(answers[1]["command"].stringValue(), "dump");
    EXPECT_FALSE(answers[1]["tree"].isNull());
}

TEST_F(AutomationSessionTest, UntilWaitsForAPropertyOrTimesOut)
{
    // The text changes at 1.0 second. Nothing may be answered at 0.9, and by 1.1 the change must
    // have been seen, long before the limit of 3.
    fnd::RunLoop::main().after(1.0, [this] { status->setText("recording"); });
    session->submit("until status text recording 3");
    fnd::RunLoop::main().runFor(0.9);
    EXPECT_TRUE(answers.empty());
    fnd::RunLoop::main().runFor(0.2);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(last()["ok"].boolValue()) << last().toJson();
    EXPECT_EQ(last()["value"].stringValue(), "recording");

    // The label is never hidden, so this runs out after 0.5 seconds, and the error must tell the
    // value found instead: false.
    session->submit("until status hidden true 0.5");
    fnd::RunLoop::main().runFor(0.6);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(last()["ok"].boolValue());
    EXPECT_NE(last()["error"].stringValue().find("false"), std::string::npos) << last().toJson();
}

TEST_F(AutomationSessionTest, TypesIntoTheFirstResponderOnly)
{
    // No field has the focus yet, so there is nothing to type into and the line is refused.
    session->submit("type Lecture 3");
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(last()["ok"].boolValue());

    auto field = ui::make<ui::TextField>(ui::Rect { 10, 200, 200, 30 });
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    session->submit("type Lecture 3");
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(last()["ok"].boolValue()) << last().toJson();
    EXPECT_EQ(field->text(), "Lecture 3");
}

TEST_F(AutomationSessionTest, AnswersTheAlertOnScreen)
{
    // Refused for want of an alert. The same line further down is refused because the alert has no
    // such button, and that error names one it does have.
    session->submit("alert Ok");
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(last()["ok"].boolValue());

    Recorder delegate;
    auto alert = std::make_shared<ui::AlertView>("Alert", "Set the recorder grant", &delegate, "Cancel",
                                                 std::vector<std::string> { "Settings" });
    alert->show();
    session->submit("alert Ok");
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(last()["ok"].boolValue());
    EXPECT_NE(last()["error"].stringValue().find("Settings"), std::string::npos) << last().toJson();
    session->submit("alert Settings");
    fnd::RunLoop::main().runFor(1);
    EXPECT_TRUE(last()["ok"].boolValue()) << last().toJson();
    // Cancel is button 0 and Settings, the first of the others, is 1.
    EXPECT_EQ(delegate.clicked, 1);
}

TEST_F(AutomationSessionTest, ReadsSettingsTakesShotsAndQuits)
{
    // 1.5 has an exact binary form, so the float can be compared as a double without a tolerance.
    fnd::UserDefaults::standard().setFloat("volume", 1.5f);
    session->submit("defaults volume");
    session->submit("defaults absent");
    session->submit("shot /tmp/one.png");
    session->submit("shot /nowhere/x.png");
    session->submit("bogus");
    session->submit("quit");
    session->submit("tap okButton");
    fnd::RunLoop::main().runUntilIdle();
    // Seven lines but six answers: the tap after quit gets none.
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_DOUBLE_EQ(answers[0]["value"].doubleValue(), 1.5);
    // An absent setting is no error. It answers ok with a null value, which tells it from a stored
    // one.
    EXPECT_TRUE(answers[1]["ok"].boolValue());
    EXPECT_TRUE(answers[1]["value"].isNull());
    EXPECT_TRUE(answers[2]["ok"].boolValue());
    EXPECT_FALSE(answers[3]["ok"].boolValue());
    // The failing path is listed too: the shot was tried, and the false it returned became the
    // refusal.
    EXPECT_EQ(shots, (std::vector<std::string> { "/tmp/one.png", "/nowhere/x.png" }));
    EXPECT_FALSE(answers[4]["ok"].boolValue());
    EXPECT_EQ(answers[4]["line"].stringValue(), "bogus");
    EXPECT_TRUE(answers[5]["ok"].boolValue());
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(taps, 0) << "a command after quit ran";
}

TEST_F(AutomationSessionTest, TheEndOfInputIsReportedAfterTheLastAnswer)
{
    bool drained = false;
    session->submit("wait 1");
    // The callback waits for the queue to empty: not called at 0.5 seconds while the wait is
    // running, but called by 1.1. It writes to a local, so it has to run before the test ends.
    session->endOfInput([&] { drained = true; });
    fnd::RunLoop::main().runFor(0.5);
    EXPECT_FALSE(drained);
    fnd::RunLoop::main().runFor(0.6);
    EXPECT_TRUE(drained);
    EXPECT_EQ(answers.size(), 1u);
}

TEST(AutomationLines, ReadsEveryLineOfAFileThenTheEnd)
{
    // The fixtures pass true here. This test waits for a real thread and lets the loop run in
    // short turns instead of moving a clock.
    fnd::RunLoop::resetMainForTesting(false);
    testing_support::TempDir dir;
    // Mixes line ends on purpose. The carriage return stays part of its line, and the last line
    // counts although no newline follows it.
    std::string file = dir.write("commands.txt", "dump\ntap recordButton\r\nquit");
    std::vector<std::string> lines;
    bool ended = false;
    std::string error;
    ASSERT_TRUE(host::readAutomationLines(file, [&](std::string l) { lines.push_back(l); }, [&] { ended = true; }, &error));
    // The reader is a thread of its own that posts to the main loop.
    for (int i = 0; i < 500 && !ended; ++i)
        fnd::RunLoop::main().runOnce(0.01);
    EXPECT_TRUE(ended);
    EXPECT_EQ(lines, (std::vector<std::string> { "dump", "tap recordButton\r", "quit" }));
    // A file that cannot be opened is reported at once by the return value, with its name in the
    // error text.
    EXPECT_FALSE(host::readAutomationLines(dir.file("absent.txt"), [](std::string) {}, [] {}, &error));
    EXPECT_NE(error.find("absent.txt"), std::string::npos);
}

TEST_F(AutomationSessionTest, CommandsFollowTheWindowShownNow)
{
    // Replaces the fixture's session by one that can also ask for the current window; the fixed
    // window alone would keep it on the first.
    host::AutomationSession::Environment env;
    env.window = window.get();
    env.currentWindow = [] { return ui::Application::shared().keyWindow(); };
    env.answer = [this](std::string const& line) { answers.push_back(*fnd::Value::fromJson(line)); };
    session = std::make_unique<host::AutomationSession>(env);

    // A second window comes over the first (a lock screen does): dump, until and tap see it, not the first.
    auto cover = std::make_shared<ui::Window>(ui::Rect { 0, 0, 320, 480 });
    auto field = ui::make<ui::Label>(ui::Rect { 10, 10, 200, 20 });
    field->setName("coverLabel");
    field->setText("locked");
    cover->addSubview(field);
    cover->makeKeyAndVisible();
    session->submit("dump");
    session->submit("until coverLabel text locked 1");
    // The button still exists in the first window, but the search covers the key window, so it is
    // not found and not tapped.
    session->submit("tap okButton");
    fnd::RunLoop::main().runUntilIdle();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_NE(answers[0]["tree"].toJson().find("coverLabel"), std::string::npos);
    EXPECT_EQ(answers[0]["tree"].toJson().find("okButton"), std::string::npos);
    EXPECT_TRUE(answers[1]["ok"].boolValue()) << answers[1].toJson();
    EXPECT_FALSE(answers[2]["ok"].boolValue());
    EXPECT_EQ(taps, 0);

    // Gone again: the app's window answers.
    window->makeKeyAndVisible();
    session->submit("tap okButton");
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(answers.back()["ok"].boolValue()) << answers.back().toJson();
    EXPECT_EQ(taps, 1);
}
