#pragma once
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MainScreenFixture.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/bookmarks/BookmarkViewController.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "foundation/FileManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "ui/Alert.h"
#include "ui/Window.h"

// The main screen in a window and navigation controller, a record with its bookmark file, and the bookmarks screen
// opened from the record's row as a person opens it.
class BookmarkScreen : public MainScreenTest {
protected:
    ~BookmarkScreen() override
    {
        // The audio controller outlives the test: it leaves stopped.
        VORNMP3MurmurcaseViewControlleriPhone::getAudioController().stop();
        ui::Alert::dismissAllForTesting();
        m_window.reset();
        m_nav.reset();
    }

    std::string bm() const { return docs() + "/Bookmarks/Rec.wav.bm"; }

    // A 12 s record whose file holds 0, 5000 and 9000 ms, the route 9000 then 0.
    void writeRecord()
    {
        writeWav("Rec.wav", 12000);
        Bookmarks b;
        b.add(0, L"zero", false, 0);
        b.add(5000, L"five", false, 0);
        b.add(9000, L"nine", false, 0);
        b.add_to_route(2);
        b.add_to_route(0);
        fnd::FileManager::createDirectory(docs() + "/Bookmarks");
        ASSERT_TRUE(b.save(bm()));
    }

    // A record of `ms` milliseconds whose file holds bookmarks at `positions`, `route` (indices into them) ticked.
    void writeRecordWith(int ms, std::vector<int> const& positions, std::vector<int> const& route)
    {
        writeWav("Rec.wav", ms);
        Bookmarks b;
        for (int p : positions)
            b.add(p, std::to_wstring(p), false, 0);
        for (int r : route)
            b.add_to_route(r);
        fnd::FileManager::createDirectory(docs() + "/Bookmarks");
        ASSERT_TRUE(b.save(bm()));
    }

    // The main screen in a navigation controller, and its first row's bookmark button pressed.
    BookmarkViewController* open()
    {
        if (!m_screen)
            make();
        if (!m_nav) {
            m_window = std::make_shared<ui::Window>();
            m_nav = std::make_shared<ui::NavigationController>(m_screen);
            m_window->setRootViewController(m_nav);
            m_window->makeKeyAndVisible();
        }
        settle();
        auto* cell = row(0);
        if (!cell)
            return nullptr;
        cell->bookmarkButton().sendActionsForControlEvents(ui::TouchUpInside);
        settle();
        fnd::RunLoop::main().runFor(0.5);
        return dynamic_cast<BookmarkViewController*>(m_nav->topViewController());
    }

    void leave()
    {
        m_nav->pop(false);
        fnd::RunLoop::main().runFor(0.5);
    }

    std::vector<float> starts(BookmarkViewController const& screen) const
    {
        std::vector<float> out;
        for (auto const& r : screen.i_bookmarks)
            out.push_back(r.startTime);
        return out;
    }

    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::NavigationController> m_nav;
};
