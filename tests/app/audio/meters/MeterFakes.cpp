#include "MeterFakes.h"

#include "foundation/Format.h"

// The meters' colours follow the skin in use; the main screen defines it in the app.
std::int32_t skin_number = 1;

void RecordingCanvas::translate(double dx, double dy) { transforms.push_back(fnd::stringWithFormat("translate %g %g", dx, dy)); }
void RecordingCanvas::scale(double sx, double sy) { transforms.push_back(fnd::stringWithFormat("scale %g %g", sx, sy)); }
void RecordingCanvas::rotate(double radians) { transforms.push_back(fnd::stringWithFormat("rotate %.4f", radians)); }
