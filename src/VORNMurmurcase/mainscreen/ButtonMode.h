#pragma once
#include <memory>

#include "ui/Control.h"

// How a screen state leaves a button: shown and enabled, shown and disabled, or hidden and disabled.
enum class ButtonMode { On, Off, Hidden };

inline void setButtonMode(std::shared_ptr<ui::Button> const& button, ButtonMode mode)
{
    if (!button)
        return;
    button->setHidden(mode == ButtonMode::Hidden);
    button->setEnabled(mode == ButtonMode::On);
}
