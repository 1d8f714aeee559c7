/*
 * Checks the order in which observers hear a post, the filter by sender, and removal, also from
 * inside a handler. The addresses of local integers serve as the identities of observers and
 * senders.
 */
#include <gtest/gtest.h>

#include "foundation/NotificationCenter.h"

TEST(NotificationCenter, SenderFilterDuplicatesAndRemoval)
{
    fnd::NotificationCenter center;
    int observerA = 0, observerB = 0, senderX = 0, senderY = 0;
    std::vector<std::string> got;
    center.addObserver(&observerA, "reloadMainList", [&](auto const& n) { got.push_back("A:" + n.userInfo["why"].stringValue()); });
    center.addObserver(&observerA, "reloadMainList", [&](auto const&) { got.push_back("A2"); });
    // The last argument limits this observer to posts from senderX; the two above hear any sender.
    center.addObserver(&observerB, "reloadMainList", [&](auto const&) { got.push_back("B"); }, &senderX);

    center.post("reloadMainList", &senderY, fnd::Dictionary { { "why", "y" } });
    EXPECT_EQ(got, (std::vector<std::string> { "A:y", "A2" }));
    got.clear();
    center.post("reloadMainList", &senderX);
    // This post carries no dictionary, so "why" reads as null and its string is empty, leaving
    // "A:".
    EXPECT_EQ(got, (std::vector<std::string> { "A:", "A2", "B" }));
    got.clear();
    center.removeObserver(&observerA, "reloadMainList");
    center.post("reloadMainList", &senderX);
    EXPECT_EQ(got, (std::vector<std::string> { "B" }));
}

TEST(NotificationCenter, ObserverRemovedDuringAPostGetsNoMore)
{
    fnd::NotificationCenter center;
    int first = 0, second = 0;
    int calls = 0;
    // The first handler runs before the second one's turn, so post has to look again whether an
    // observer is still registered just before calling it.
    center.addObserver(&first, "n", [&](auto const&) { center.removeObserver(&second); });
    center.addObserver(&second, "n", [&](auto const&) { ++calls; });
    center.post("n");
    EXPECT_EQ(calls, 0);
}
