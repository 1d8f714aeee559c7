// The time editor in the real program: a recorded record's edit range typed in the editor opened from the time
// label, on the phone (modal) and on the tablet (popover), and a start after the stop refused with the alert.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Value.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;
using e2e::findNamed;

fnd::Value findClass(fnd::Value const& view, std::string const& name)
{
    if (view["class"].stringValue() == name)
        return view;
    for (auto const& sub : view["subviews"].arrayValue())
        if (auto found = findClass(sub, name); !found.isNull())
            return found;
    return {};
}

bool ok(App& app, std::string const& command)
{
    fnd::Value answer = app.ask(command);
    EXPECT_TRUE(answer["ok"].boolValue()) << command << ": " << answer.toJson();
    return answer["ok"].boolValue();
}

// Taps the field and types over what it shows.
void typeInto(App& app, std::string const& field, std::string const& text)
{
    ok(app, "tap " + field);
    ok(app, "type " + text);
}

void typeRange(std::string const& device)
{
    testing_support::TempDir home;
    App app(home.path(), { "--device", device, "--automation", "-" },
            { { "MURMURCASE_AUDIO", "synthetic" }, { "MURMURCASE_SYNTHETIC", "sine:440:-20" } }, App::Display::Keep,
            std::chrono::seconds(30));
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(e2e::recordFor(app, 10));
    fnd::Value on = e2e::tapWhenReady(app, "appendButton");
    ASSERT_TRUE(on["ok"].boolValue()) << on.toJson();
    ASSERT_TRUE(ok(app, "until appendButton enabled true 5"));
    ASSERT_TRUE(ok(app, "tap currentTime"));
    ASSERT_TRUE(ok(app, "until startTimeTextSEC enabled true 5"));
    typeInto(app, "startTimeTextSEC", "2");
    typeInto(app, "startTimeTextMSEC", "500");
    typeInto(app, "stopTimeTextSEC", "7");
    typeInto(app, "stopTimeTextMSEC", "0");
    ASSERT_TRUE(ok(app, "shot " + home.file("editor.png")));
    ASSERT_TRUE(ok(app, "tap timeDoneButton"));
    EXPECT_TRUE(ok(app, "until currentTime text 0:02,50-0:07,00 5"));
    EXPECT_TRUE(ok(app, "until settingsButton enabled true 5")) << "the trim item";
    app.ask("wait 0.6");
    EXPECT_TRUE(findNamed(app.ask("dump")["tree"], "sliderStartTime").isNull()) << "the editor closed";
    if (device == "ipad") {
        EXPECT_TRUE(app.quit());
        return;
    }

    // A start after the stop: the alert, and the range stays.
    ASSERT_TRUE(ok(app, "tap currentTime"));
    ASSERT_TRUE(ok(app, "until startTimeTextSEC enabled true 5"));
    typeInto(app, "startTimeTextSEC", "9");
    ASSERT_TRUE(ok(app, "tap timeDoneButton"));
    fnd::Value alert = findClass(app.ask("dump")["tree"], "AlertView");
    EXPECT_EQ(alert["title"].stringValue(), "Alert");
    EXPECT_EQ(alert["message"].stringValue(), "The Start time must be less or equal than the Stop time");
    ASSERT_TRUE(ok(app, "alert Ok"));
    ASSERT_TRUE(ok(app, "tap timeCancelButton"));
    EXPECT_TRUE(ok(app, "until currentTime text 0:02,50-0:07,00 5"));
    EXPECT_TRUE(app.quit());
}

}

TEST(TimeEditorEndToEnd, TypedRangeReachesTheSliderOnThePhoneAndTheTablet)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    for (std::string device : { "iphone", "ipad" }) {
        SCOPED_TRACE(device);
        typeRange(device);
    }
}
