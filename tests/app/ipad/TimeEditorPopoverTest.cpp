/*
 * Takes the time editor through one edit that is kept and one that is cancelled, in a single test
 * because the cancel is judged against the range the edit left. The editor is reached from
 * popoverController through the navigation controller inside it. Half a second of run loop follows
 * each tap on the label and each press in the editor's bar, so that the popover can open or close
 * before it is checked.
 */
#include <gtest/gtest.h>

#include "IpadFixture.h"
#include "VORNMurmurcase/editing/Slider/EditTimesViewController.h"
#include "foundation/RunLoop.h"
#include "ui/Touch.h"

// On the tablet the time label opens the time editor in a 320 x 480 popover; Done hands the range back and closes
// the popover through "dissmisPopOver", Cancel only closes it.
TEST_F(IpadTest, TheTimeEditorOpensInAPopoverThatDoneCloses)
{
    writeWav("a.wav", 10000);
    auto& s = make();
    s.selected = 0;
    s.appendButton();
    // The label is tapped in the audio-edit mode, so the test stops if the mode did not come on.
    ASSERT_TRUE(s.isAppendActive);
    ASSERT_TRUE(ui::tap(*s.currentTime));
    fnd::RunLoop::main().runFor(0.5);
    ASSERT_TRUE(s.popoverController);
    EXPECT_TRUE(s.popoverController->isPopoverVisible());
    EXPECT_EQ(s.popoverController->popoverContentSize(), (ui::Size { 320, 480 }));
    auto* nav = dynamic_cast<ui::NavigationController*>(s.popoverController->contentViewController());
    ASSERT_NE(nav, nullptr);
    auto* editor = dynamic_cast<EditTimesViewController*>(nav->topViewController());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->scrollView->backgroundColor(), ui::Color::white(0.88));

    // Start becomes 2 s and 500 ms, so 2500, and stop 7 s, so 7000. Both lie within the 10000 ms
    // recording, and the fields not typed into keep what they opened with.
    ASSERT_TRUE(ui::typeInto(*editor->startTimeTextSEC, "2"));
    ASSERT_TRUE(ui::typeInto(*editor->startTimeTextMSEC, "500"));
    ASSERT_TRUE(ui::typeInto(*editor->stopTimeTextSEC, "7"));
    ASSERT_TRUE(editor->navigationItem().rightBarButtonItem()->press());
    fnd::RunLoop::main().runFor(0.5);
    EXPECT_FALSE(s.popoverController) << "closed and forgotten";
    EXPECT_EQ(s.progressBar2->leftValue(), 2500);
    EXPECT_EQ(s.progressBar2->rightValue(), 7000);
    EXPECT_EQ(s.currentTime->text(), "0:02,50-0:07,00");

    ASSERT_TRUE(ui::tap(*s.currentTime));
    fnd::RunLoop::main().runFor(0.5);
    ASSERT_TRUE(s.popoverController);
    // The first popover is gone, so the navigation controller is fetched anew from the one just
    // opened.
    nav = dynamic_cast<ui::NavigationController*>(s.popoverController->contentViewController());
    ASSERT_NE(nav, nullptr);
    ASSERT_TRUE(nav->topViewController()->navigationItem().leftBarButtonItem()->press());
    fnd::RunLoop::main().runFor(0.5);
    EXPECT_FALSE(s.popoverController);
    EXPECT_EQ(s.progressBar2->leftValue(), 2500);
}
