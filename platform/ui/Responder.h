#pragma once
#include <string>

#include "ui/Geometry.h"

namespace ui {

class View;

// One touch as a view sees it. Locations are in the window's (the root view's) coordinates.
struct Touch {
    enum class Phase { Began, Moved, Ended, Cancelled };

    Phase phase = Phase::Began;
    Point windowLocation;
    Point previousWindowLocation;
    int tapCount = 1;
    double timestamp = 0;   // run-loop clock seconds
    View* view = nullptr;   // the view hit at touch down

    Point locationIn(View const* view) const;
    Point previousLocationIn(View const* view) const;
};

// Keys other than text, sent to the first responder.
enum class Key { Return, Backspace, Delete, Escape, Tab, Left, Right, Up, Down, Home, End, Space };

// Lock-screen and headset commands (the phone's subtype numbers).
enum class RemoteControlEvent {
    Play = 100,
    Pause = 101,
    Stop = 102,
    TogglePlayPause = 103,
    NextTrack = 104,
    PreviousTrack = 105,
    BeginSeekingBackward = 106,
    EndSeekingBackward = 107,
    BeginSeekingForward = 108,
    EndSeekingForward = 109,
};

// An object in the responder chain: views, view controllers, the application. One responder at a time is the
// first responder: it gets typed text, keys and remote-control events, and what it does not take goes up the
// chain. Main thread.
class Responder {
public:
    virtual ~Responder();

    virtual Responder* nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    // Resigns even when canResignFirstResponder says no (endEditing(true)).
    void forceResignFirstResponder();
    bool isFirstResponder() const;
    static Responder* firstResponder();

    // Text input (the key-input protocol). The defaults pass nothing on: only a responder that takes text gets it.
    virtual bool hasText() const { return false; }
    virtual void insertText(std::string const& text);
    virtual void deleteBackward();
    // Answers true when the key was taken; otherwise the next responder is asked.
    virtual bool keyPressed(Key key);

    // Answers true when the event was taken; otherwise the next responder is asked.
    virtual bool remoteControlReceived(RemoteControlEvent event);

    virtual void touchesBegan(Touch const& touch);
    virtual void touchesMoved(Touch const& touch);
    virtual void touchesEnded(Touch const& touch);
    virtual void touchesCancelled(Touch const& touch);

protected:
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}
};

}
