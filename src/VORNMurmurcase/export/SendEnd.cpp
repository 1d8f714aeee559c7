/*
 * Small helpers for the end of a send run: they pick the skin's button image, report the result as
 * a notification or an alert, and make a time stamp for file names.
 */
#include "VORNMurmurcase/export/SendEnd.h"

#include <cstdint>
#include <ctime>
#include <memory>

#include "foundation/Date.h"
#include "foundation/Locale.h"
#include "ui/Alert.h"
#include "ui/Application.h"

extern std::int32_t skin_number;

namespace exportend {

ui::Image toolImage(std::string const& base)
{
    return ui::Image::named(base + (skin_number == 1 ? "1" : "") + ".png")
        .withRenderingMode(ui::Image::RenderingMode::AlwaysOriginal);
}

bool areNotificationsEnabled()
{
    auto const& app = ui::Application::shared();
    return app.currentUserNotificationTypes() != ui::NotificationNone && app.notificationServerAnswers();
}

void showEndMessageText(std::string const& titleKey, std::string const& message, std::string const& buttonKey)
{
    auto& app = ui::Application::shared();
    // The notification settings are asked only in the background. A notification carries the
    // message alone; title and button text are for the alert.
    if (app.applicationState() == ui::ApplicationState::Background && areNotificationsEnabled()) {
        ui::LocalNotification n;
        n.alertBody = message;
        n.soundName = "default";
        app.presentLocalNotificationNow(std::move(n));
        return;
    }
    // An empty key means an alert without a title and is not looked up.
    auto title = titleKey.empty() ? std::string() : fnd::localized(titleKey);
    auto alert = std::make_shared<ui::AlertView>(title, message, nullptr, fnd::localized(buttonKey));
    alert->show();
}

void showFailureMessage(int code, std::string const& message)
{
    bool const notifies = ui::Application::shared().applicationState() == ui::ApplicationState::Background
                          && areNotificationsEnabled();
    // The same condition as in showEndMessageText, so code 1 gets through only when it will appear
    // as a notification.
    if (notifies || code != 1)
        showEndMessageText("File upload failed with error", message);
}

void showEndMessage(std::string const& titleKey, std::string const& messageKey)
{
    showEndMessageText(titleKey, fnd::localized(messageKey));
}

std::string fileStamp()
{
    // The offset moves the date's own epoch to the Unix one, which localtime_r expects.
    std::time_t t = std::time_t(fnd::Date::now().seconds + fnd::Date::kUnixOffset);
    std::tm tm {};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y_%m_%d_%H_%M_%S", &tm);
    return stamp;
}

}
