#pragma once
#include <string>

#include "foundation/Value.h"

namespace ui {

class View;

// The tree as data, for tests and the automation channel: each view a dictionary with "class", "name", "frame"
// ([x, y, width, height] in its superview), "hidden", "alpha", "tag", the fields of its kind ("text", "image",
// "enabled", "selected", "value", ...), "layerText" (the strings of text layers inside its layer) and "subviews".
// Lays out the tree first.
fnd::Value dumpTree(View& root);
std::string dumpTreeJson(View& root, bool pretty = false);

// The entry of the first view named `name` in a dump (depth first), or null.
fnd::Value findInDump(fnd::Value const& dump, std::string const& name);

}
