/*
 * Counts significant events in the user defaults and, once enough have gathered, asks the user to
 * rate the app. Launches, returns to the foreground and events all lead to one check, which posts
 * the alert to the main loop. The button pressed comes back through the handler and either ends
 * the asking for good or starts the count again. The count and the done flag persist in the
 * defaults; the rest is state of the shared object.
 */
#include "services/RatePrompt.h"

#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "ui/Alert.h"
#include "ui/Application.h"

namespace svc {

namespace {

// The values are the button indexes the alert reports, so they must match the order in which
// show() passes the titles.
enum Button : std::int64_t { kNoThanks = 0, kRate = 1, kLater = 2 };

}

struct RatePrompt::AlertHandler : ui::AlertViewDelegate {
    RatePrompt* owner = nullptr;
    void clickedButtonAtIndex(ui::AlertView&, std::int64_t index) override { owner->answer(index); }
};

RatePrompt& RatePrompt::shared()
{
    static RatePrompt prompt;
    return prompt;
}

void RatePrompt::resetSharedForTesting()
{
    // The stored count and done flag are left alone here; only the object's own state is reset.
    auto& prompt = shared();
    if (prompt.m_alert)
        prompt.m_alert->setDelegate(nullptr);
    prompt.m_alert.reset();
    prompt.m_appStoreID.clear();
    prompt.m_eventsUntilPrompt = 2;
    prompt.m_hold = nullptr;
    prompt.m_showPending = false;
}

RatePrompt::RatePrompt() : m_handler(std::make_unique<AlertHandler>())
{
    m_handler->owner = this;
}

RatePrompt::~RatePrompt()
{
    // The alert is shared and may outlive this object, so it must let go of the handler that is
    // destroyed with it.
    if (m_alert)
        m_alert->setDelegate(nullptr);
}

void RatePrompt::setAppStoreID(std::string identifier) { m_appStoreID = std::move(identifier); }

void RatePrompt::appLaunched(bool canPrompt) { promptIfDue(canPrompt); }
void RatePrompt::appEnteredForeground(bool canPrompt) { promptIfDue(canPrompt); }

void RatePrompt::userDidSignificantEvent(bool canPrompt)
{
    // Counting goes on even when canPrompt is false, so a later call can prompt; it stops once the
    // done flag is set.
    auto& defaults = fnd::UserDefaults::standard();
    if (!defaults.boolForKey(kDoneKey))
        defaults.setInteger(kEventsKey, defaults.integerForKey(kEventsKey) + 1);
    promptIfDue(canPrompt);
}

std::int64_t RatePrompt::significantEventCount() const
{
    return fnd::UserDefaults::standard().integerForKey(kEventsKey);
}

std::string RatePrompt::storePageURL() const
{
    return m_appStoreID.empty() ? std::string() : fnd::stringWithFormat(kStorePageFormat, m_appStoreID);
}

bool RatePrompt::isDue() const
{
    return !m_appStoreID.empty() && !(m_alert && m_alert->isAlertVisible())
           && !fnd::UserDefaults::standard().boolForKey(kDoneKey) && significantEventCount() >= m_eventsUntilPrompt
           && !(m_hold && m_hold());
}

void RatePrompt::promptIfDue(bool canPrompt)
{
    // The pending flag keeps several reports in one loop turn from queuing more than one alert.
    if (!canPrompt || m_showPending || !isDue())
        return;
    // Shown from the loop, so that a report made during start-up finds the window in place.
    m_showPending = true;
    fnd::RunLoop::main().post([this] {
        m_showPending = false;
        // Checked again because the hold, the count or the done flag may have changed since the
        // post.
        if (isDue())
            show();
    });
}

void RatePrompt::show()
{
    m_alert = std::make_shared<ui::AlertView>(
        fnd::localized("Rate VORN Murmurcase"),
        fnd::localized("If you enjoy using VORN Murmurcase, would you mind taking a moment to rate it?"),
        m_handler.get(), fnd::localized("No, Thanks"),
        std::vector<std::string> { fnd::localized("Rate It Now"), fnd::localized("Remind Me Later") });
    m_alert->show();
}

void RatePrompt::answer(std::int64_t index)
{
    auto& defaults = fnd::UserDefaults::standard();
    switch (index) {
    case kRate:
        defaults.setBool(kDoneKey, true);
        ui::Application::shared().openURL(storePageURL());
        break;
    case kLater:
        // With a threshold of 2, two more events must be counted before the alert is due again.
        defaults.setInteger(kEventsKey, 0);
        break;
    default:
        defaults.setBool(kDoneKey, true);
        break;
    }
}

}
