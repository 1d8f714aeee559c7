/*
 * Keeps UI tests apart by putting the shared loop, application, device, appearance and menu state
 * back before a test and clearing up after it.
 */
#pragma once
#include <gtest/gtest.h>

#include "foundation/RunLoop.h"
#include "ui/UI.h"

namespace ui_test {

// Every test starts from a 320x480 phone in portrait, a manual clock and a fresh application.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::RunLoop::resetMainForTesting(true);
        ui::Application::resetForTesting();
        ui::Device::configure(ui::DeviceModel::Phone320x480);
        ui::Appearance::resetForTesting();
        ui::MenuController::shared().resetForTesting();
        ui::View::setAnimationsEnabled(true);
    }
    void TearDown() override
    {
        ui::Alert::dismissAllForTesting();
        if (auto* fr = ui::Responder::firstResponder())
            fr->forceResignFirstResponder();
        fnd::RunLoop::resetMainForTesting(true);
        ui::Application::resetForTesting();
    }

    // The clock is manual, so these seconds pass without real waiting, and what falls due in them
    // runs before the call returns.
    static void run(double seconds) { fnd::RunLoop::main().runFor(seconds); }
};

}
