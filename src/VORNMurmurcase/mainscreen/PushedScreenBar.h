#pragma once
#include "ui/UI.h"

// The navigation bar under a screen pushed over the main screen: black in the dark look, opaque, grey buttons.
// Main thread.
inline void dressPushedScreenBar(ui::ViewController& screen, bool dark)
{
    if (auto* nav = screen.navigationController()) {
        nav->navigationBar().setBarStyle(dark ? ui::BarStyle::Black : ui::BarStyle::Default);
        nav->navigationBar().setTranslucent(false);
        nav->navigationBar().setTintColor(ui::Color::grayColor());
    }
}
