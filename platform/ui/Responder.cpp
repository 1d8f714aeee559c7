/*
 * Tracks a single first responder for the whole program and passes unhandled keys, remote commands
 * and touches up the chain. Taking the role first asks the new responder, then makes the present
 * one give it up. The pointer is changed before each hook runs, so hooks see the new state.
 */
#include "ui/Responder.h"

#include "ui/View.h"

namespace ui {

namespace {

Responder* g_firstResponder = nullptr;

}

Point Touch::locationIn(View const* v) const
{
    // Without a view the answer stays in window coordinates.
    return v ? v->convertPointFrom(windowLocation, nullptr) : windowLocation;
}

Point Touch::previousLocationIn(View const* v) const
{
    return v ? v->convertPointFrom(previousWindowLocation, nullptr) : previousWindowLocation;
}

Responder::~Responder()
{
    // Clears the pointer without calling didResignFirstResponder: in a base destructor the derived
    // part is already gone, so its override could not run.
    if (g_firstResponder == this)
        g_firstResponder = nullptr;
}

bool Responder::becomeFirstResponder()
{
    if (g_firstResponder == this)
        return true;
    if (!canBecomeFirstResponder())
        return false;
    // A present holder that refuses to resign keeps the role, and this call fails with nothing
    // changed.
    if (g_firstResponder && !g_firstResponder->resignFirstResponder())
        return false;
    g_firstResponder = this;
    didBecomeFirstResponder();
    return true;
}

bool Responder::resignFirstResponder()
{
    // Not holding the role counts as success, since there is nothing to give up.
    if (g_firstResponder != this)
        return true;
    if (!canResignFirstResponder())
        return false;
    g_firstResponder = nullptr;
    didResignFirstResponder();
    return true;
}

void Responder::forceResignFirstResponder()
{
    if (g_firstResponder != this)
        return;
    g_firstResponder = nullptr;
    didResignFirstResponder();
}

bool Responder::isFirstResponder() const
{
    return g_firstResponder == this;
}

Responder* Responder::firstResponder()
{
    return g_firstResponder;
}

void Responder::insertText(std::string const&) {}

void Responder::deleteBackward() {}

bool Responder::keyPressed(Key key)
{
    // Each responder asks the next until one answers true; the end of the chain gives false.
    auto* next = nextResponder();
    return next && next->keyPressed(key);
}

bool Responder::remoteControlReceived(RemoteControlEvent event)
{
    auto* next = nextResponder();
    return next && next->remoteControlReceived(event);
}

void Responder::touchesBegan(Touch const& t)
{
    if (auto* next = nextResponder())
        next->touchesBegan(t);
}

void Responder::touchesMoved(Touch const& t)
{
    if (auto* next = nextResponder())
        next->touchesMoved(t);
}

void Responder::touchesEnded(Touch const& t)
{
    if (auto* next = nextResponder())
        next->touchesEnded(t);
}

void Responder::touchesCancelled(Touch const& t)
{
    if (auto* next = nextResponder())
        next->touchesCancelled(t);
}

}
