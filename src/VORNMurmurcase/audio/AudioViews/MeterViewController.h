#pragma once

// What the level meters ask of the screen that shows them; the main screen controller implements it (the
// bookmarks screen through it). A meter holds it without owning it, and the screen clears it (setViewController
// with null) before it goes away. Main thread only.
class MeterViewController {
public:
    virtual ~MeterViewController() = default;

    // The app is in the background: the meters measure but draw nothing.
    virtual bool meterInBackground() const = 0;
    // Advanced mode is shown (the level controls beside the transport).
    virtual bool meterAdvancedMode() const = 0;
    // Exactly the bookmarks screen, not the main screen or another subclass.
    virtual bool meterIsBookmarkScreen() const = 0;
    // The height of the main screen's bounds in points (480 on the 3.5-inch phone picks the shorter landscape bars).
    virtual double meterScreenHeight() const = 0;

    // Voice activation as the audio controller holds it: on or off, and its threshold on the meter scale.
    virtual bool isSmartPause() const = 0;
    virtual float Threshold() const = 0;
    // true closes the recorder's gate (silence), false opens it.
    virtual void setPauseRecordingSmartState(bool silence) = 0;
};
