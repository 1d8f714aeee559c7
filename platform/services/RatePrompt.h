#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ui {
class AlertView;
}

namespace svc {

// The rate-this-app prompt. It counts significant events (kept in the user defaults across launches) and, once
// the app has had as many as asked for and a report allows it, asks the person in an alert whether to rate the
// app: "Rate It Now" opens the app's store page through the application's URL opener, "No, Thanks" ends the
// prompting for good, "Remind Me Later" starts the count again. A hold predicate keeps it hidden (the app holds
// it while its lock is on). Without a store identifier it never prompts. Main thread.
class RatePrompt {
public:
    static constexpr char const* kEventsKey = "ratePromptEventCount";
    static constexpr char const* kDoneKey = "ratePromptDone";
    static constexpr char const* kStorePageFormat = "https://apps.apple.com/app/id%@";

    static RatePrompt& shared();
    static void resetSharedForTesting();

    RatePrompt();
    ~RatePrompt();

    void setAppStoreID(std::string identifier);
    std::string const& appStoreID() const { return m_appStoreID; }
    void setSignificantEventsUntilPrompt(std::int64_t count) { m_eventsUntilPrompt = count; }
    std::int64_t significantEventsUntilPrompt() const { return m_eventsUntilPrompt; }
    // Answers true while the prompt must stay hidden.
    void setHold(std::function<bool()> hold) { m_hold = std::move(hold); }

    // The reports; `canPrompt` false only counts.
    void appLaunched(bool canPrompt);
    void appEnteredForeground(bool canPrompt);
    void userDidSignificantEvent(bool canPrompt);

    std::int64_t significantEventCount() const;
    std::string storePageURL() const;
    ui::AlertView* alert() const { return m_alert.get(); }

private:
    bool isDue() const;
    void promptIfDue(bool canPrompt);
    void show();
    void answer(std::int64_t index);

    std::string m_appStoreID;
    std::int64_t m_eventsUntilPrompt = 2;
    std::function<bool()> m_hold;
    bool m_showPending = false;
    std::shared_ptr<ui::AlertView> m_alert;
    struct AlertHandler;
    std::unique_ptr<AlertHandler> m_handler;
};

}
