#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/RunLoop.h"
#include "mainscreen/MainScreenFixture.h"
#include "ui/Alert.h"

extern std::int32_t skin_number;

// The main screen of a service sender's tests: online, in the light skin, with a queue of records of the documents
// folder and a main loop run until a condition holds, keeping each navigation title shown on the way.
class ServiceSendTest : public MainScreenTest {
protected:
    using C = VORNMP3MurmurcaseViewControlleriPhone;

    ServiceSendTest() { ui::Alert::dismissAllForTesting(); }
    ~ServiceSendTest() override
    {
        skin_number = m_skin;
        ui::Alert::dismissAllForTesting();
    }

    C& screen()
    {
        C& s = make();
        skin_number = 0;   // the screen takes the stored skin
        s.internetActive = true;
        return s;
    }
    void queue(C& s, std::vector<std::string> const& names)
    {
        s.mainArr.clear();
        for (auto const& n : names)
            s.mainArr.push_back(docs() + "/" + n);
        s.countToSendInit = std::int64_t(names.size());
        s.currentSendingInit = 0;
    }
    // At most 30 s; not waitUntilIdle, since a call the fake holds keeps the network busy.
    bool runUntil(C& s, std::function<bool()> const& done)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            fnd::RunLoop::main().runFor(0.005);
            std::string const title = s.navigationItem().title();
            if (!title.empty() && (m_titles.empty() || m_titles.back() != title))
                m_titles.push_back(title);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Runs the loop for a while, for what must not happen.
    void runFor(C& s, int milliseconds)
    {
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        runUntil(s, [&] { return std::chrono::steady_clock::now() > until; });
    }
    static std::string alertMessage()
    {
        return ui::Alert::topmost() ? ui::Alert::topmost()->alertMessage() : "(no alert)";
    }
    static std::string buttonImage(C& s) { return s.sendButtonTool ? s.sendButtonTool->image().name() : "(none)"; }

    std::int32_t const m_skin = skin_number;
    std::vector<std::string> m_titles;
};
