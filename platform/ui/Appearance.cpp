/*
 * Builds the shared Appearance on first use and resets it in place.
 */
#include "ui/Appearance.h"

namespace ui {

Appearance& Appearance::shared()
{
    static Appearance a;
    return a;
}

void Appearance::resetForTesting()
{
    shared() = Appearance {};
}

}
