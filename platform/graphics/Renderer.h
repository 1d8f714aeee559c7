#pragma once
#include <string>
#include <vector>

#include "graphics/Surface.h"
#include "ui/View.h"

namespace gfx {

// What the renderer draws above the tree: the phone's status bar.
struct StatusBar {
    bool hidden = true;
    bool lightContent = false;   // white text (dark screens), else black
    std::string time = "9:41";
};

// Draws a view tree as the phone shows it: frames, transforms, alpha, hidden views, background colours, borders
// and corner radii, layers, images (a magenta placeholder for a missing one, its name logged once), labels with
// their text runs, buttons in their states, sliders, switches, segmented controls, progress bars, text fields,
// tables and their cells, navigation, tab and tool bars, pickers, and views that draw themselves. Main thread.
class Renderer {
public:
    // Draws `root` with its top left at the canvas origin (the root's own frame position is ignored).
    static void draw(ui::View& root, Surface& surface, StatusBar const& statusBar = {});
    // A surface of the root's size at `scale` pixels a point, filled with `background` and drawn.
    static Surface render(ui::View& root, double scale = 1, ui::Color background = ui::Color::blackColor(),
                          StatusBar const& statusBar = {});
    // Draws again only the pixels inside `dirty` (the rest of the surface keeps what an earlier draw left):
    // each rectangle is filled with `background` and the tree drawn into it, skipping what lies outside. The
    // tree is drawn as it stands: the caller lays it out first (a walk of the whole tree, too dear for each
    // frame when nothing asked for layout).
    static void drawDirty(ui::View& root, Surface& surface, std::vector<PixelRect> const& dirty,
                          ui::Color background = ui::Color::blackColor(), StatusBar const& statusBar = {});
    // render() written to a PNG file; false when the file cannot be written.
    static bool writePng(ui::View& root, std::string const& path, double scale = 1,
                         StatusBar const& statusBar = {});
};

}
