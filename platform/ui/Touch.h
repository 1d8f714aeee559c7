#pragma once
#include <string>

#include "ui/Geometry.h"
#include "ui/TableView.h"

namespace ui {

class Slider;
class TextField;

// A person's gestures, for tests and the automation channel. Each goes through the window's touch entry points
// (or the root view's when the view is in no window), so hit-testing decides as it does for a click: each
// answers true when the touch reached `view` (or a view inside it).
enum class Release { Inside, Outside };

bool tap(View& view);
bool tapAt(View& root, Point rootPoint);
bool pressAndRelease(View& view, Release where);
// Holds for `seconds` on the run loop's clock, then releases.
bool longPress(View& view, double seconds = 0.6);
// Drags from `from` to `to` (root coordinates) in `steps` moves.
bool drag(View& root, Point from, Point to, int steps = 5);
// Drags the slider's thumb to where `value` lies on its track.
bool dragSlider(Slider& slider, float value);
// Taps the field to make it first responder, then types `text` one character at a time.
bool typeInto(TextField& field, std::string const& text);
// Taps the visible row's cell.
bool tapRow(TableView& table, IndexPath indexPath);
// A leftward drag across the row, as a person swipes to delete; answers whether the delete button shows.
bool swipeRow(TableView& table, IndexPath indexPath);
// Presses a button of the topmost alert by title.
bool pressAlertButton(std::string const& title);

}
