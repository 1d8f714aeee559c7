// Draws the app's images (transport buttons, indicators, tab, toolbar and row icons, slider parts) with Cairo and
// writes them as PNG files: NAME.png at one pixel a point and NAME@2x.png at two. Every image exists in the light
// skin (NAME) and the dark skin (NAME1); images the screens also ask for on the tablet exist as NAME_ipad and
// NAME_ipad1 at the tablet's size.
//
//   murmurcase-imagegen OUTDIR        writes every image into OUTDIR
//   murmurcase-imagegen --list        prints the file names it would write, one a line
//   murmurcase-imagegen --icons DIR   writes the program's icon as DIR/hicolor/SIZExSIZE/apps/murmurcase.png
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Turns a table of named drawing functions into PNG files. entries() pairs a name and a size in
// points with a Draw closure, outputs() expands an entry into its tablet, skin and scale variants,
// and write() runs the closure on a fresh Cairo context scaled to pixels. Closures work in points
// and take their colours from the Style, so one function serves all variants of its image. The
// outputs point back into the entry list, which therefore has to outlive them. The program's icon
// takes a path of its own through drawIcon() and writeIcons().
struct Rgb {
    double r, g, b;
};

// Cairo takes channels from 0 to 1. The divisor is written 255.0 because 122 / 255 in integers
// would be 0.
constexpr Rgb kLightAccent { 0, 122 / 255.0, 1 };
constexpr Rgb kDarkAccent { 90 / 255.0, 200 / 255.0, 250 / 255.0 };
constexpr Rgb kRed { 1, 59 / 255.0, 48 / 255.0 };
constexpr Rgb kWhite { 1, 1, 1 };

// Chosen per output file in outputs(). Glyphs that draw a detail on top of a filled shape look at
// dark to pick the contrasting colour: black in the dark skin, white in the light one.
struct Style {
    Rgb fg;       // the glyph
    Rgb red;      // recording parts
    bool dark;    // dark skin
};

using Draw = std::function<void(cairo_t*, double w, double h, Style const&)>;

// An aggregate whose last members have defaults, so a table row may stop after draw. Only ipadW is
// tested for a tablet variant, so a row that sets it must set ipadH as well.
struct Entry {
    std::string name;
    double w, h;
    Draw draw;
    double ipadW = 0, ipadH = 0;   // nonzero: a tablet variant of this size
    bool skins = true;             // false: one file only (the watch's images, fixed placeholders)
};

constexpr double kPi = 3.14159265358979323846;

// The colour stays the context's source until the next call, which is how glyph functions draw in
// the colour their wrapper has set.
void colour(cairo_t* cr, Rgb c, double a = 1)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, a);
}

// Glyph helpers work in a square of side s centred at (cx, cy).
void triangleRight(cairo_t* cr, double x, double y, double w, double h)
{
    // Adds a path only; the caller fills it. (x, y) is the top left corner of the triangle's box,
    // not its centre.
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + w, y + h / 2);
    cairo_line_to(cr, x, y + h);
    cairo_close_path(cr);
}

// Mirror image of triangleRight in the same box: the tip is on the left edge, the base on the
// right. It also leaves the filling to the caller.
void triangleLeft(cairo_t* cr, double x, double y, double w, double h)
{
    cairo_move_to(cr, x + w, y);
    cairo_line_to(cr, x, y + h / 2);
    cairo_line_to(cr, x + w, y + h);
    cairo_close_path(cr);
}

void roundRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // A radius above half the shorter side would make the corner arcs overlap. At exactly half,
    // the short sides become half circles: a 0.3 by 0.55 box with radius 0.15 is a capsule.
    r = std::min(r, std::min(w, h) / 2);
    // Without a new sub-path, cairo_arc would first draw a line from wherever the previous shape
    // ended. Between the four arcs that same behaviour is wanted: it supplies the right, bottom
    // and left edges, and closing the path adds the top one.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void ring(cairo_t* cr, double w, double h, Rgb c, double widthFactor = 0.045)
{
    double s = std::min(w, h);
    cairo_set_line_width(cr, std::max(1.0, s * widthFactor));
    colour(cr, c);
    cairo_arc(cr, w / 2, h / 2, s / 2 - s * 0.06, 0, 2 * kPi);
    cairo_stroke(cr);
}

// Centres the inked box of the text on (cx, cy), not its advance width or baseline. The bearings
// are the distance from the origin to that box: with cx 35, width 20 and x_bearing 2 the origin
// goes to 23, and the ink runs from 25 to 45.
void text(cairo_t* cr, double cx, double cy, double size, std::string const& t, bool bold = true)
{
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, t.c_str(), &e);
    cairo_move_to(cr, cx - e.width / 2 - e.x_bearing, cy - e.height / 2 - e.y_bearing);
    cairo_show_text(cr, t.c_str());
}

void pauseBars(cairo_t* cr, double cx, double cy, double s)
{
    // The bars run from -0.2 to -0.04 and from 0.04 to 0.2 of s, so they are symmetric about cx.
    // At 55 points they are 8.8 wide with a gap of 4.4.
    double bw = s * 0.16, bh = s * 0.5;
    roundRect(cr, cx - s * 0.2, cy - bh / 2, bw, bh, bw * 0.2);
    roundRect(cr, cx + s * 0.04, cy - bh / 2, bw, bh, bw * 0.2);
    cairo_fill(cr);
}

// A transport button: a ring with a glyph inside.
Draw transport(std::function<void(cairo_t*, double cx, double cy, double s, Style const&)> glyph, bool red = false)
{
    // The glyph is captured by copy because the closure is stored in an Entry and runs long after
    // this call. It receives the full side of the square, ring included, so a glyph's own factors
    // have to keep it inside the ring's radius of 0.44.
    return [glyph, red](cairo_t* cr, double w, double h, Style const& st) {
        ring(cr, w, h, red ? st.red : st.fg);
        colour(cr, red ? st.red : st.fg);
        glyph(cr, w / 2, h / 2, std::min(w, h), st);
    };
}

void playGlyph(cairo_t* cr, double cx, double cy, double s, Style const&)
{
    // The box reaches from -0.13 to 0.25 of s, which looks off centre. A triangle's centre of mass
    // lies a third of the way from its base, though: -0.13 + 0.38 / 3 is about 0, so the weight
    // sits in the middle of the ring.
    triangleRight(cr, cx - s * 0.13, cy - s * 0.22, s * 0.38, s * 0.44);
    cairo_fill(cr);
}

void stopGlyph(cairo_t* cr, double cx, double cy, double s, Style const&)
{
    roundRect(cr, cx - s * 0.18, cy - s * 0.18, s * 0.36, s * 0.36, s * 0.04);
    cairo_fill(cr);
}

void prevGlyph(cairo_t* cr, double cx, double cy, double s, Style const&)
{
    // t is half the height. Bar and triangles touch edge to edge at -0.18 and 0.02 of s, and a
    // single fill paints the three sub-paths.
    double t = s * 0.2;
    cairo_rectangle(cr, cx - s * 0.24, cy - t, s * 0.06, 2 * t);
    triangleLeft(cr, cx - s * 0.18, cy - t, s * 0.2, 2 * t);
    triangleLeft(cr, cx + 0.02 * s, cy - t, s * 0.2, 2 * t);
    cairo_fill(cr);
}

void nextGlyph(cairo_t* cr, double cx, double cy, double s, Style const&)
{
    // The same measures as prevGlyph with the signs turned round: the triangles start at -0.22 and
    // -0.02, and the bar ends at 0.24.
    double t = s * 0.2;
    triangleRight(cr, cx - s * 0.22, cy - t, s * 0.2, 2 * t);
    triangleRight(cr, cx - s * 0.02, cy - t, s * 0.2, 2 * t);
    cairo_rectangle(cr, cx + s * 0.18, cy - t, s * 0.06, 2 * t);
    cairo_fill(cr);
}

void recordGlyph(cairo_t* cr, double cx, double cy, double s, Style const&)
{
    cairo_arc(cr, cx, cy, s * 0.26, 0, 2 * kPi);
    cairo_fill(cr);
}

void recordSmartGlyph(cairo_t* cr, double cx, double cy, double s, Style const& st)
{
    // Same dot as recordGlyph, so the two record buttons differ only by the wave drawn over it.
    // The dot must be filled before the colour changes below.
    cairo_arc(cr, cx, cy, s * 0.26, 0, 2 * kPi);
    cairo_fill(cr);
    // A small wave across the dot: the recorder listens before it records.
    colour(cr, st.dark ? Rgb { 0, 0, 0 } : kWhite);
    cairo_set_line_width(cr, std::max(1.0, s * 0.035));
    cairo_move_to(cr, cx - s * 0.18, cy);
    // Two full sine waves over 25 points, multiplied by a half sine that is 0 at both ends, so the
    // wave fades out towards the sides. At i = 3 the wave is at its crest of 1 and the factor is
    // 0.38, which lifts the line by 0.038 of s. The subtraction makes crests point up, since y
    // grows downward.
    for (int i = 0; i <= 24; ++i) {
        double x = cx - s * 0.18 + s * 0.36 * i / 24.0;
        double a = std::sin(i / 24.0 * kPi);
        cairo_line_to(cr, x, cy - std::sin(i / 24.0 * 4 * kPi) * s * 0.1 * a);
    }
    cairo_stroke(cr);
}

Draw speed(std::string label)
{
    return [label](cairo_t* cr, double w, double h, Style const& st) {
        ring(cr, w, h, st.fg);
        colour(cr, st.fg);
        double s = std::min(w, h);
        // Longer labels get a smaller font to fit in the ring. On a 70-point button "0.5x" has
        // four characters and is set at 16.8, while "2x" is set at 21.
        text(cr, w / 2, h / 2, s * (label.size() > 3 ? 0.24 : 0.3), label);
    };
}

// Small indicators: a plain glyph, no ring.
Draw indicator(std::function<void(cairo_t*, double cx, double cy, double s, Style const&)> glyph, bool red)
{
    return [glyph, red](cairo_t* cr, double w, double h, Style const& st) {
        colour(cr, red ? st.red : st.fg);
        // The glyph functions are proportioned to leave space for a ring; with none here, they are
        // enlarged to use that space. In a 20-point image s is 32, so the record dot has a radius
        // of 8.3 and still fits in the 10 points from the centre to the edge.
        double s = std::min(w, h) * 1.6;
        glyph(cr, w / 2, h / 2, s, st);
    };
}

// Sets the line state and draws nothing. The settings hold for later strokes on this context, and
// a caller may change the width again. The lower limit of 1 is in points, so it comes to two
// pixels in an @2x file.
void strokeWidth(cairo_t* cr, double s, double f = 0.09)
{
    cairo_set_line_width(cr, std::max(1.0, s * f));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

// (x, y) is a point inside the head, not its tip: the tip lies size further along dir, and the
// rear corners are turned 2.4 radians to either side. With dir 0 and size 10 the tip is at 10 and
// the corners at -7.4, 6.8 above and below. Since y grows downward, kPi / 2 points down. The fill
// takes the whole current path, so a pending line has to be stroked first.
void arrowHead(cairo_t* cr, double x, double y, double dir, double size)
{
    cairo_move_to(cr, x + std::cos(dir) * size, y + std::sin(dir) * size);
    cairo_line_to(cr, x + std::cos(dir + 2.4) * size, y + std::sin(dir + 2.4) * size);
    cairo_line_to(cr, x + std::cos(dir - 2.4) * size, y + std::sin(dir - 2.4) * size);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// Play orders.
Draw playOrder(int order)
{
    // The order number selects the drawing: 1 and 3 share the lines, 2 and 4 share the loop, and
    // the remaining value used by the table, 5, reaches the last branch.
    return [order](cairo_t* cr, double w, double h, Style const& st) {
        double s = std::min(w, h);
        colour(cr, st.fg);
        strokeWidth(cr, s, 0.1);
        double cx = w / 2, cy = h / 2;
        if (order == 1 || order == 3) {   // one track / list: lines with a play mark
            int lines = order == 1 ? 1 : 3;
            for (int i = 0; i < lines; ++i) {
                // A single line sits on the centre; three are spread at -0.3, 0 and 0.3 of s, that
                // is 6 points apart in a 20-point image.
                double y = lines == 1 ? cy : cy - s * 0.3 + i * s * 0.3;
                cairo_move_to(cr, cx - s * 0.05, y);
                cairo_line_to(cr, cx + s * 0.42, y);
            }
            // The lines are stroked before the triangle is added, because an open line has no area
            // to fill and the triangle is meant to be solid.
            cairo_stroke(cr);
            triangleRight(cr, cx - s * 0.45, cy - s * 0.2, s * 0.3, s * 0.4);
            cairo_fill(cr);
        } else if (order == 2 || order == 4) {   // loops
            // Leaves a gap of 0.6 radians at the right. The arc runs clockwise on screen and ends
            // just above that gap, so the arrow head is put at angle -0.3 and points down into it.
            cairo_arc(cr, cx, cy, s * 0.32, 0.3, 2 * kPi - 0.3);
            cairo_stroke(cr);
            arrowHead(cr, cx + s * 0.32 * std::cos(-0.3), cy + s * 0.32 * std::sin(-0.3), kPi / 2, s * 0.16);
            if (order == 2)
                text(cr, cx, cy, s * 0.4, "1");
            else {
                // Thinner than the loop itself, so the three short lines inside it stay apart: at
                // 20 points they are 2.4 apart and 1.4 thick.
                cairo_set_line_width(cr, std::max(1.0, s * 0.07));
                for (int i = 0; i < 3; ++i) {
                    cairo_move_to(cr, cx - s * 0.13, cy - s * 0.12 + i * s * 0.12);
                    cairo_line_to(cr, cx + s * 0.13, cy - s * 0.12 + i * s * 0.12);
                }
                cairo_stroke(cr);
            }
        } else {   // random: two crossing arrows
            // Both control points of a curve lie at cx, at the height of the end they belong to.
            // The curves therefore leave and arrive horizontally, which is why the heads point
            // straight right. They stop at 0.3 of s, where the rear of the heads, centred at 0.36,
            // covers the line ends.
            cairo_move_to(cr, cx - s * 0.42, cy - s * 0.25);
            cairo_curve_to(cr, cx, cy - s * 0.25, cx, cy + s * 0.25, cx + s * 0.3, cy + s * 0.25);
            cairo_move_to(cr, cx - s * 0.42, cy + s * 0.25);
            cairo_curve_to(cr, cx, cy + s * 0.25, cx, cy - s * 0.25, cx + s * 0.3, cy - s * 0.25);
            cairo_stroke(cr);
            arrowHead(cr, cx + s * 0.36, cy - s * 0.25, 0, s * 0.14);
            arrowHead(cr, cx + s * 0.36, cy + s * 0.25, 0, s * 0.14);
        }
    };
}

void speakerGlyph(cairo_t* cr, double x, double cy, double s)
{
    // Unlike most glyphs, this one is placed by its left edge x and reaches 0.4 of s to the right.
    // It fills itself in the current colour.
    cairo_move_to(cr, x, cy - s * 0.15);
    cairo_line_to(cr, x + s * 0.18, cy - s * 0.15);
    cairo_line_to(cr, x + s * 0.4, cy - s * 0.36);
    cairo_line_to(cr, x + s * 0.4, cy + s * 0.36);
    cairo_line_to(cr, x + s * 0.18, cy + s * 0.15);
    cairo_line_to(cr, x, cy + s * 0.15);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// The level controls' small icons.
Draw levelIcon(int kind)
{
    return [kind](cairo_t* cr, double w, double h, Style const& st) {
        // The shorter side sets the measure, so the 24 by 16 images are drawn with s = 16 and the
        // 24 by 24 ones with s = 24, from the same factors.
        double s = std::min(w, h);
        double cx = w / 2, cy = h / 2;
        colour(cr, st.fg);
        strokeWidth(cr, s, 0.1);
        switch (kind) {
        case 0:   // volume
            speakerGlyph(cr, cx - s * 0.55, cy, s);
            // The sound waves are arcs of radius 0.22 and 0.44 of s around one centre. Each is
            // stroked alone; in a common path cairo_arc would link the end of the first to the
            // start of the second with a line.
            for (int i = 1; i <= 2; ++i) {
                cairo_arc(cr, cx - s * 0.1, cy, s * 0.22 * i, -0.8, 0.8);
                cairo_stroke(cr);
            }
            break;
        case 1:   // pan: a double arrow
            cairo_move_to(cr, cx - s * 0.6, cy);
            cairo_line_to(cr, cx + s * 0.6, cy);
            cairo_stroke(cr);
            arrowHead(cr, cx - s * 0.6, cy, kPi, s * 0.25);
            arrowHead(cr, cx + s * 0.6, cy, 0, s * 0.25);
            break;
        case 2:   // gain: a microphone
            roundRect(cr, cx - s * 0.15, cy - s * 0.45, s * 0.3, s * 0.55, s * 0.15);
            cairo_fill(cr);
            // From 0 to kPi is the lower half of the circle, because y grows downward. Its lowest
            // point is at -0.05 + 0.28 = 0.23 of s, which is exactly where the stem starts.
            cairo_arc(cr, cx, cy - s * 0.05, s * 0.28, 0, kPi);
            cairo_stroke(cr);
            cairo_move_to(cr, cx, cy + s * 0.23);
            cairo_line_to(cr, cx, cy + s * 0.42);
            cairo_stroke(cr);
            break;
        default:   // voice activation: a wave with a threshold line
            cairo_move_to(cr, cx - s * 0.7, cy);
            // Three full waves across 1.4 of s, scaled by a half sine so that they swell in the
            // middle and die away at both ends.
            for (int i = 0; i <= 40; ++i) {
                double x = cx - s * 0.7 + s * 1.4 * i / 40.0;
                cairo_line_to(cr, x, cy - std::sin(i / 40.0 * 6 * kPi) * s * 0.35 * std::sin(i / 40.0 * kPi));
            }
            cairo_stroke(cr);
            // The wave has already been stroked, so the new colour and the thinner line affect
            // only the threshold.
            colour(cr, st.red);
            cairo_set_line_width(cr, std::max(1.0, s * 0.06));
            cairo_move_to(cr, cx - s * 0.75, cy - s * 0.2);
            cairo_line_to(cr, cx + s * 0.75, cy - s * 0.2);
            cairo_stroke(cr);
            break;
        }
    };
}

Draw thumb()
{
    return [](cairo_t* cr, double w, double h, Style const& st) {
        // One point is held back for the shadow and the outline. At 23 points r is 10.5, and the
        // shadow, moved down by 0.7, ends at 22.7, still inside the image.
        double r = std::min(w, h) / 2 - 1;
        colour(cr, { 0, 0, 0 }, 0.25);
        cairo_arc(cr, w / 2, h / 2 + 0.7, r, 0, 2 * kPi);
        cairo_fill(cr);
        colour(cr, st.dark ? Rgb { 0.85, 0.85, 0.85 } : kWhite);
        cairo_arc(cr, w / 2, h / 2, r - 0.5, 0, 2 * kPi);
        // Keeps the circle in the path, so that the stroke below outlines the very shape just
        // filled. A plain fill would clear the path and leave nothing to stroke.
        cairo_fill_preserve(cr);
        colour(cr, st.fg);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
    };
}

// The range markers of the progress slider: a vertical bar with a grip.
Draw marker()
{
    return [](cairo_t* cr, double w, double h, Style const& st) {
        colour(cr, st.fg);
        // Half a point is left free above and below. In the 14 by 30 image the bar is 8.4 wide,
        // starts at 2.8 and has corners of radius 2.1.
        roundRect(cr, w * 0.2, 0.5, w * 0.6, h - 1, w * 0.25);
        cairo_fill(cr);
        colour(cr, st.dark ? Rgb { 0, 0, 0 } : kWhite);
        cairo_set_line_width(cr, 1);
        // The grip lines stay 3 points apart whatever the height: at 12, 15 and 18 in the 30-point
        // marker, at 17, 20 and 23 in the 40-point one. Only their length follows the width.
        for (int i = -1; i <= 1; ++i) {
            cairo_move_to(cr, w * 0.35, h / 2 + i * 3);
            cairo_line_to(cr, w * 0.65, h / 2 + i * 3);
        }
        cairo_stroke(cr);
    };
}

Draw track(Rgb light, Rgb dark)
{
    return [light, dark](cairo_t* cr, double w, double h, Style const& st) {
        // Uses its own pair of colours in place of the style's, so that the filled, red and empty
        // parts of a slider can share this function.
        colour(cr, st.dark ? dark : light);
        // A bar 4 points high in the middle of the image; radius 2 is half of that, which rounds
        // the ends fully. In a 12 by 10 image it covers 3 to 7 vertically.
        roundRect(cr, 0.5, h / 2 - 2, w - 1, 4, 2);
        cairo_fill(cr);
    };
}

// Outline icons for bars and rows, drawn in a square.
using Outline = std::function<void(cairo_t*, double cx, double cy, double s, Style const&)>;

Draw icon(Outline outline, bool redIcon = false)
{
    // Prepares colour and round-ended lines before the outline runs, so an outline can start with
    // its path at once. Whatever it changes after that dies with the context, since write() makes
    // a new one per file.
    return [outline, redIcon](cairo_t* cr, double w, double h, Style const& st) {
        double s = std::min(w, h);
        colour(cr, redIcon ? st.red : st.fg);
        strokeWidth(cr, s, 0.08);
        outline(cr, w / 2, h / 2, s, st);
    };
}

void gear(cairo_t* cr, double cx, double cy, double s)
{
    int teeth = 8;
    // Sixteen steps of kPi / 8: even ones draw a tooth top at radius 0.42, odd ones a gap at 0.32.
    // A step draws the chord from a to a2; the next begins at the same angle on the other radius,
    // and that jump is the tooth's flank. Closing the path draws the last flank.
    for (int i = 0; i < teeth * 2; ++i) {
        double a = i * kPi / teeth;
        double r = (i % 2 == 0) ? s * 0.42 : s * 0.32;
        double a2 = a + kPi / teeth;
        if (i == 0)
            cairo_move_to(cr, cx + std::cos(a) * r, cy + std::sin(a) * r);
        cairo_line_to(cr, cx + std::cos(a) * r, cy + std::sin(a) * r);
        cairo_line_to(cr, cx + std::cos(a2) * r, cy + std::sin(a2) * r);
    }
    cairo_close_path(cr);
    cairo_stroke(cr);
    // The outline has been stroked and the path is empty again, so the hub's circle starts without
    // a line leading to it.
    cairo_arc(cr, cx, cy, s * 0.12, 0, 2 * kPi);
    cairo_stroke(cr);
}

void trashCan(cairo_t* cr, double cx, double cy, double s)
{
    // The lid is a line, and the handle starts and ends on it at -0.26 of s, so one stroke draws
    // both.
    cairo_move_to(cr, cx - s * 0.36, cy - s * 0.26);
    cairo_line_to(cr, cx + s * 0.36, cy - s * 0.26);
    cairo_move_to(cr, cx - s * 0.1, cy - s * 0.26);
    cairo_line_to(cr, cx - s * 0.08, cy - s * 0.38);
    cairo_line_to(cr, cx + s * 0.08, cy - s * 0.38);
    cairo_line_to(cr, cx + s * 0.1, cy - s * 0.26);
    cairo_stroke(cr);
    // Starts 0.06 of s below the lid and is left open at the top, where the lid closes the
    // picture. The sides taper from 0.27 to 0.22, and the ribs below lean in slightly with them.
    cairo_move_to(cr, cx - s * 0.27, cy - s * 0.2);
    cairo_line_to(cr, cx - s * 0.22, cy + s * 0.4);
    cairo_line_to(cr, cx + s * 0.22, cy + s * 0.4);
    cairo_line_to(cr, cx + s * 0.27, cy - s * 0.2);
    cairo_stroke(cr);
    for (int i = -1; i <= 1; ++i) {
        cairo_move_to(cr, cx + i * s * 0.1, cy - s * 0.1);
        cairo_line_to(cr, cx + i * s * 0.09, cy + s * 0.3);
    }
    cairo_stroke(cr);
}

// Leaves a closed path without painting it: the caller fills it for a set bookmark or strokes it
// for an empty one. The notch at the bottom rises from 0.4 to 0.2 of s.
void bookmarkShape(cairo_t* cr, double cx, double cy, double s)
{
    cairo_move_to(cr, cx - s * 0.22, cy - s * 0.4);
    cairo_line_to(cr, cx + s * 0.22, cy - s * 0.4);
    cairo_line_to(cr, cx + s * 0.22, cy + s * 0.4);
    cairo_line_to(cr, cx, cy + s * 0.2);
    cairo_line_to(cr, cx - s * 0.22, cy + s * 0.4);
    cairo_close_path(cr);
}

// r is the length of an arm, not the side of a square as in the neighbouring functions. The
// closing stroke also draws whatever path is still pending.
void plus(cairo_t* cr, double cx, double cy, double r)
{
    cairo_move_to(cr, cx - r, cy);
    cairo_line_to(cr, cx + r, cy);
    cairo_move_to(cr, cx, cy - r);
    cairo_line_to(cr, cx, cy + r);
    cairo_stroke(cr);
}

void shareArrow(cairo_t* cr, double cx, double cy, double s)
{
    // The box is begun and ended at -0.14 and 0.14 of s on its upper edge, which leaves an opening
    // for the arrow's shaft to rise through. Box, shaft and the two-line head share one stroke.
    cairo_move_to(cr, cx - s * 0.14, cy - s * 0.1);
    cairo_line_to(cr, cx - s * 0.3, cy - s * 0.1);
    cairo_line_to(cr, cx - s * 0.3, cy + s * 0.4);
    cairo_line_to(cr, cx + s * 0.3, cy + s * 0.4);
    cairo_line_to(cr, cx + s * 0.3, cy - s * 0.1);
    cairo_line_to(cr, cx + s * 0.14, cy - s * 0.1);
    cairo_move_to(cr, cx, cy + s * 0.15);
    cairo_line_to(cr, cx, cy - s * 0.4);
    cairo_move_to(cr, cx - s * 0.13, cy - s * 0.27);
    cairo_line_to(cr, cx, cy - s * 0.4);
    cairo_line_to(cr, cx + s * 0.13, cy - s * 0.27);
    cairo_stroke(cr);
}

void cloud(cairo_t* cr, double cx, double cy, double s)
{
    // Guards against a line from an earlier current point to the first arc. The lines cairo_arc
    // adds between the three lobes are wanted. The outer lobes both end at 0.22 of s below the
    // centre (0.05 + 0.17 and 0.07 + 0.15), so closing the path draws a level base.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx - s * 0.2, cy + s * 0.05, s * 0.17, kPi / 2, 3 * kPi / 2);
    cairo_arc(cr, cx + s * 0.02, cy - s * 0.08, s * 0.22, kPi, 2 * kPi - 0.5);
    cairo_arc(cr, cx + s * 0.24, cy + s * 0.07, s * 0.15, -kPi / 2, kPi / 2);
    cairo_close_path(cr);
    cairo_stroke(cr);
}

void waveRows(cairo_t* cr, double cx, double cy, double s)
{
    for (int i = 0; i < 7; ++i) {
        double x = cx - s * 0.36 + i * s * 0.12;
        // A fixed sine gives uneven heights that come out the same on any run. The absolute value
        // keeps half a bar's height between 0.1 and 0.4 of s: bar 0 gets 0.22, bar 1 nearly 0.4.
        double hgt = s * (0.1 + 0.3 * std::fabs(std::sin(i * 1.3 + 0.4)));
        cairo_move_to(cr, x, cy - hgt);
        cairo_line_to(cr, x, cy + hgt);
    }
    cairo_stroke(cr);
}

void scissors(cairo_t* cr, double cx, double cy, double s)
{
    // The finger rings are stroked one by one, since arcs in a common path would be joined by a
    // line. The blades cross: the left ring's blade ends at the upper right, the right one's at
    // the upper left.
    cairo_arc(cr, cx - s * 0.2, cy + s * 0.25, s * 0.1, 0, 2 * kPi);
    cairo_stroke(cr);
    cairo_arc(cr, cx + s * 0.2, cy + s * 0.25, s * 0.1, 0, 2 * kPi);
    cairo_stroke(cr);
    cairo_move_to(cr, cx - s * 0.13, cy + s * 0.17);
    cairo_line_to(cr, cx + s * 0.2, cy - s * 0.4);
    cairo_move_to(cr, cx + s * 0.13, cy + s * 0.17);
    cairo_line_to(cr, cx - s * 0.2, cy - s * 0.4);
    cairo_stroke(cr);
}

void pencil(cairo_t* cr, double cx, double cy, double s)
{
    // A closed outline that starts at the tip, lower left. It is stroked with whatever source,
    // width and operator are in force, which edit_active uses to erase with the same shape.
    cairo_move_to(cr, cx - s * 0.3, cy + s * 0.34);
    cairo_line_to(cr, cx - s * 0.26, cy + s * 0.14);
    cairo_line_to(cr, cx + s * 0.2, cy - s * 0.32);
    cairo_line_to(cr, cx + s * 0.36, cy - s * 0.16);
    cairo_line_to(cr, cx - s * 0.1, cy + s * 0.3);
    cairo_close_path(cr);
    cairo_stroke(cr);
}

// The row strip's note, time and edit-times icons.
void rowNote(cairo_t* cr, double cx, double cy, double s, Style const&)
{
    // The signature, with its unused style, matches Outline, so the row functions go straight into
    // icon(). The table uses them at 40 points and again at 36.
    roundRect(cr, cx - s * 0.28, cy - s * 0.36, s * 0.56, s * 0.72, s * 0.05);
    cairo_stroke(cr);
    for (int i = -1; i <= 1; ++i) {
        cairo_move_to(cr, cx - s * 0.16, cy + i * s * 0.17);
        cairo_line_to(cr, cx + s * 0.16, cy + i * s * 0.17);
    }
    cairo_stroke(cr);
}

void rowTime(cairo_t* cr, double cx, double cy, double s, Style const&)
{
    cairo_arc(cr, cx, cy, s * 0.34, 0, 2 * kPi);
    cairo_stroke(cr);
    // Both hands are one line that bends at the centre, so the round join set by icon() makes a
    // smooth pivot.
    cairo_move_to(cr, cx, cy - s * 0.22);
    cairo_line_to(cr, cx, cy);
    cairo_line_to(cr, cx + s * 0.16, cy + s * 0.1);
    cairo_stroke(cr);
}

void rowEditTimes(cairo_t* cr, double cx, double cy, double s, Style const&)
{
    // The clock of rowTime, a little smaller and moved to the lower left, so that the upper right
    // corner is free for the diagonal stroke.
    cairo_arc(cr, cx - s * 0.06, cy + s * 0.04, s * 0.3, 0, 2 * kPi);
    cairo_stroke(cr);
    cairo_move_to(cr, cx - s * 0.06, cy - s * 0.14);
    cairo_line_to(cr, cx - s * 0.06, cy + s * 0.04);
    cairo_line_to(cr, cx + s * 0.08, cy + s * 0.12);
    cairo_stroke(cr);
    cairo_move_to(cr, cx + s * 0.18, cy - s * 0.2);
    cairo_line_to(cr, cx + s * 0.36, cy - s * 0.38);
    cairo_stroke(cr);
}

void camera(cairo_t* cr, double cx, double cy, double s)
{
    roundRect(cr, cx - s * 0.4, cy - s * 0.22, s * 0.8, s * 0.55, s * 0.06);
    cairo_stroke(cr);
    // The hump begins and ends on the body's upper edge at -0.22 of s, so it needs no base line of
    // its own.
    cairo_move_to(cr, cx - s * 0.14, cy - s * 0.22);
    cairo_line_to(cr, cx - s * 0.08, cy - s * 0.34);
    cairo_line_to(cr, cx + s * 0.08, cy - s * 0.34);
    cairo_line_to(cr, cx + s * 0.14, cy - s * 0.22);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy + s * 0.05, s * 0.14, 0, 2 * kPi);
    cairo_stroke(cr);
}

// Takes a width and a height in place of one side, because its callers want different proportions.
// Frame and hills are stroked at the line width already set, while the sun is filled.
void picture(cairo_t* cr, double cx, double cy, double w, double h)
{
    roundRect(cr, cx - w / 2, cy - h / 2, w, h, std::min(w, h) * 0.06);
    cairo_stroke(cr);
    cairo_move_to(cr, cx - w * 0.4, cy + h * 0.35);
    cairo_line_to(cr, cx - w * 0.12, cy - h * 0.02);
    cairo_line_to(cr, cx + w * 0.08, cy + h * 0.2);
    cairo_line_to(cr, cx + w * 0.2, cy + h * 0.08);
    cairo_line_to(cr, cx + w * 0.4, cy + h * 0.35);
    cairo_stroke(cr);
    cairo_arc(cr, cx + w * 0.22, cy - h * 0.2, std::min(w, h) * 0.08, 0, 2 * kPi);
    cairo_fill(cr);
}

void stopBadge(cairo_t* cr, double cx, double cy, double s, Style const& st)
{
    // Sets its own colours and leaves white behind, so it has to be the last thing drawn. The
    // square runs from 0.2 to 0.32 of s, which puts its middle at 0.26, the centre of the disc.
    colour(cr, st.red);
    cairo_arc(cr, cx + s * 0.26, cy + s * 0.26, s * 0.18, 0, 2 * kPi);
    cairo_fill(cr);
    colour(cr, kWhite);
    cairo_rectangle(cr, cx + s * 0.2, cy + s * 0.2, s * 0.12, s * 0.12);
    cairo_fill(cr);
}

// "Stop sending" to a service: the service's sign (a cloud with a letter, or a picture) with a stop badge.
Draw stopSend(std::string letter)
{
    // The sign is shifted 0.05 of s up and to the left to make room for the badge at the lower
    // right. The letter is captured by copy, as the closure outlives this call.
    return icon([letter](cairo_t* cr, double cx, double cy, double s, Style const& st) {
        if (letter.empty())
            picture(cr, cx - s * 0.05, cy - s * 0.05, s * 0.7, s * 0.55);
        else {
            cloud(cr, cx - s * 0.05, cy - s * 0.05, s);
            text(cr, cx - s * 0.03, cy - s * 0.02, s * 0.22, letter);
        }
        // Drawn after the sign, so the disc covers the lines it meets.
        stopBadge(cr, cx, cy, s, st);
    });
}

Draw photoPlaceholder()
{
    return [](cairo_t* cr, double w, double h, Style const& st) {
        // Neutral greys replace the accent, and the background covers the full image, so this one
        // has no transparent pixels.
        colour(cr, st.dark ? Rgb { 0.15, 0.15, 0.15 } : Rgb { 0.92, 0.92, 0.92 });
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
        colour(cr, st.dark ? Rgb { 0.45, 0.45, 0.45 } : Rgb { 0.6, 0.6, 0.6 });
        strokeWidth(cr, std::min(w, h), 0.03);
        // Sized by the shorter side, so a wide placeholder does not stretch the sign: 140 by 90
        // gives a picture of 54 by 40.5, in the middle.
        picture(cr, w / 2, h / 2, std::min(w, h) * 0.6, std::min(w, h) * 0.45);
    };
}

// The order of this list is the order of --list and of writing. Some tablet images have rows of
// their own, as play_ipad does beside play_gr, because their names or sizes differ. Giving such a
// row's phone counterpart a tablet size too can produce a name twice: prev with one would also
// yield prev_ipad, and the later file would replace the earlier.
std::vector<Entry> entries()
{
    // Only passes its arguments on; the size comes from the table row, so it serves the 70 and 100
    // point buttons as well. Being generic, it takes both plain functions and lambdas.
    auto ring55 = [](auto glyph, bool red = false) { return transport(glyph, red); };
    std::vector<Entry> list = {
        // Transport buttons: 55 points, the middle slot 70; on the tablet 100.
        { "prev", 55, 55, ring55(prevGlyph) },
        { "play_gr", 55, 55, ring55(playGlyph) },
        { "play_pause", 55, 55, ring55([](cairo_t* cr, double cx, double cy, double s, Style const&) { pauseBars(cr, cx, cy, s); }) },
        { "stop", 55, 55, ring55(stopGlyph) },
        { "record", 70, 70, ring55(recordGlyph, true) },
        { "record_pause", 70, 70, ring55([](cairo_t* cr, double cx, double cy, double s, Style const&) { pauseBars(cr, cx, cy, s); }, true) },
        { "record_smart", 70, 70, ring55(recordSmartGlyph, true), 100, 100 },
        { "next", 55, 55, ring55(nextGlyph) },
        { "prev_ipad", 100, 100, ring55(prevGlyph) },
        { "play_ipad", 100, 100, ring55(playGlyph) },
        { "pause_ipad", 100, 100, ring55([](cairo_t* cr, double cx, double cy, double s, Style const&) { pauseBars(cr, cx, cy, s); }) },
        { "stop_ipad", 100, 100, ring55(stopGlyph) },
        { "record_ipad", 100, 100, ring55(recordGlyph, true) },
        { "record_pause_ipad", 100, 100, ring55([](cairo_t* cr, double cx, double cy, double s, Style const&) { pauseBars(cr, cx, cy, s); }, true) },
        { "next_ipad", 100, 100, ring55(nextGlyph) },
        { "speed05", 70, 70, speed("0.5x"), 100, 100 },
        { "speed08", 70, 70, speed("0.8x"), 100, 100 },
        { "speed1", 70, 70, speed("1x"), 100, 100 },
        { "speed15", 70, 70, speed("1.5x"), 100, 100 },
        { "speed2", 70, 70, speed("2x"), 100, 100 },
        { "speed4", 70, 70, speed("4x"), 100, 100 },
        // The state indicator and the play order: 20 points, on the tablet 33 by 28.
        { "ind_play", 20, 20, indicator(playGlyph, false), 33, 28 },
        { "ind_pause", 20, 20, indicator([](cairo_t* cr, double cx, double cy, double s, Style const&) { pauseBars(cr, cx, cy, s); }, false), 33, 28 },
        { "ind_record", 20, 20, indicator(recordGlyph, true), 33, 28 },
        { "ind_record_pause", 20, 20, indicator([](cairo_t* cr, double cx, double cy, double s, Style const&) { pauseBars(cr, cx, cy, s); }, true), 33, 28 },
        { "one_track", 20, 20, playOrder(1), 33, 28 },
        { "one_cycle", 20, 20, playOrder(2), 33, 28 },
        { "list_one_play", 20, 20, playOrder(3), 33, 28 },
        { "list_cycle", 20, 20, playOrder(4), 33, 28 },
        { "random", 20, 20, playOrder(5), 33, 28 },
        // Level controls: icons below the sliders and the sliders' minimum-end images.
        { "volume_face", 24, 16, levelIcon(0) },
        { "pan_face", 24, 16, levelIcon(1) },
        { "gain_control_face", 24, 16, levelIcon(2) },
        { "voice_activation_face", 24, 16, levelIcon(3) },
        { "volume", 24, 24, levelIcon(0) },
        { "pan", 24, 24, levelIcon(1) },
        { "gain_control", 24, 24, levelIcon(2) },
        { "voice_activation", 24, 24, levelIcon(3) },
        // Slider parts.
        { "thumslider", 23, 23, thumb() },
        { "thumb_vert", 14, 30, marker() },
        { "thumb_vert_ipad", 18, 40, marker() },
        { "SliderCyan", 12, 10, track(kLightAccent, kDarkAccent) },
        { "SliderRed", 12, 10, track(kRed, kRed) },
        { "SliderEmpty2", 12, 10, track({ 0.8, 0.8, 0.8 }, { 0.3, 0.3, 0.3 }) },
        // Tab bar items.
        { "main_tab", 30, 30, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { gear(cr, cx, cy, s); }) },
        { "list_tab", 30, 30, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              // Dot and line alternate between fill and stroke. Both clear the path, so the dot is
              // not outlined and no line runs from it to the next shape.
              for (int i = -1; i <= 1; ++i) {
                  cairo_arc(cr, cx - s * 0.32, cy + i * s * 0.25, s * 0.04, 0, 2 * kPi);
                  cairo_fill(cr);
                  cairo_move_to(cr, cx - s * 0.18, cy + i * s * 0.25);
                  cairo_line_to(cr, cx + s * 0.38, cy + i * s * 0.25);
                  cairo_stroke(cr);
              }
          }) },
        { "send_tab", 30, 30, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { shareArrow(cr, cx, cy, s); }) },
        { "about_tab", 30, 30, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              cairo_arc(cr, cx, cy, s * 0.4, 0, 2 * kPi);
              cairo_stroke(cr);
              text(cr, cx, cy, s * 0.5, "i");
          }) },
        { "empty_tab_bookmark", 30, 30, [](cairo_t*, double, double, Style const&) {} },
        // Bar buttons and toolbar items.
        { "settings", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { gear(cr, cx, cy, s); }) },
        { "controls_tool", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              // The slider lines are stroked first and the knobs filled on top of them.
              for (int i = -1; i <= 1; ++i) {
                  cairo_move_to(cr, cx - s * 0.38, cy + i * s * 0.25);
                  cairo_line_to(cr, cx + s * 0.38, cy + i * s * 0.25);
              }
              cairo_stroke(cr);
              for (int i = -1; i <= 1; ++i) {
                  // The knobs do not line up: i = -1 and i = 0 put them 0.15 of s to the right, i
                  // = 1 the same distance to the left.
                  cairo_arc(cr, cx + (i == 0 ? s * 0.15 : -s * 0.15 * i), cy + i * s * 0.25, s * 0.08, 0, 2 * kPi);
                  cairo_fill(cr);
              }
          }) },
        { "controls_tool_active", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const& st) {
              // A filled plate in the accent colour marks the active state; the lines are then
              // drawn over it in the skin's contrasting colour.
              roundRect(cr, cx - s * 0.48, cy - s * 0.48, s * 0.96, s * 0.96, s * 0.15);
              cairo_fill(cr);
              colour(cr, st.dark ? Rgb { 0, 0, 0 } : kWhite);
              for (int i = -1; i <= 1; ++i) {
                  cairo_move_to(cr, cx - s * 0.32, cy + i * s * 0.22);
                  cairo_line_to(cr, cx + s * 0.32, cy + i * s * 0.22);
              }
              cairo_stroke(cr);
          }) },
        { "edit_tool", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { scissors(cr, cx, cy, s); }) },
        { "delete_tool", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { trashCan(cr, cx, cy, s); }) },
        { "delete_midl", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              waveRows(cr, cx, cy, s);
              // The band is slightly transparent, so the bars beneath still show. It spans -0.14
              // to 0.14 of s and lies over the middle three of the seven bars, at -0.12, 0 and
              // 0.12.
              cairo_set_source_rgba(cr, kRed.r, kRed.g, kRed.b, 0.85);
              cairo_rectangle(cr, cx - s * 0.14, cy - s * 0.45, s * 0.28, s * 0.9);
              cairo_fill(cr);
          }) },
        { "delete_all", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              // The same can as delete_tool; the true after the lambda makes icon() use the red
              // colour.
              trashCan(cr, cx, cy, s);
          }, true) },
        { "delete_nav_bookmark", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { trashCan(cr, cx, cy, s); }) },
        { "join_tool", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              // Two boxes with a gap of 0.12 of s between them, stroked together. plus() strokes
              // itself, so it follows after.
              roundRect(cr, cx - s * 0.42, cy - s * 0.15, s * 0.36, s * 0.3, s * 0.05);
              roundRect(cr, cx + s * 0.06, cy - s * 0.15, s * 0.36, s * 0.3, s * 0.05);
              cairo_stroke(cr);
              plus(cr, cx, cy - s * 0.36, s * 0.08);
          }) },
        { "move_to_category_tool", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              // A folder: the outline steps down from the tab at the upper left to the lower edge
              // of its top side, and closing the path draws the left side.
              cairo_move_to(cr, cx - s * 0.42, cy - s * 0.3);
              cairo_line_to(cr, cx - s * 0.12, cy - s * 0.3);
              cairo_line_to(cr, cx - s * 0.04, cy - s * 0.2);
              cairo_line_to(cr, cx + s * 0.42, cy - s * 0.2);
              cairo_line_to(cr, cx + s * 0.42, cy + s * 0.32);
              cairo_line_to(cr, cx - s * 0.42, cy + s * 0.32);
              cairo_close_path(cr);
              cairo_stroke(cr);
              cairo_move_to(cr, cx - s * 0.18, cy + s * 0.06);
              cairo_line_to(cr, cx + s * 0.12, cy + s * 0.06);
              cairo_stroke(cr);
              arrowHead(cr, cx + s * 0.16, cy + s * 0.06, 0, s * 0.12);
          }) },
        { "open_in_tool", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              roundRect(cr, cx - s * 0.38, cy - s * 0.25, s * 0.55, s * 0.6, s * 0.05);
              cairo_stroke(cr);
              // The shaft runs at 45 degrees out of the box, and the head follows it: -kPi / 4 is
              // up and to the right, because y grows downward.
              cairo_move_to(cr, cx - s * 0.05, cy + s * 0.05);
              cairo_line_to(cr, cx + s * 0.36, cy - s * 0.36);
              cairo_stroke(cr);
              arrowHead(cr, cx + s * 0.38, cy - s * 0.38, -kPi / 4, s * 0.13);
          }) },
        { "send_tool", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { shareArrow(cr, cx, cy, s); }) },
        { "send_nav", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { shareArrow(cr, cx, cy, s); }) },
        { "share", 100, 100, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { shareArrow(cr, cx, cy, s); }) },
        { "stop_sending_tool", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const& st) {
              // The arrow is drawn at 85 percent and moved up and to the left so that the badge
              // finds room. Its lines keep the thickness icon() derived from the full size.
              shareArrow(cr, cx - s * 0.08, cy - s * 0.05, s * 0.85);
              stopBadge(cr, cx, cy, s, st);
          }) },
        { "sync_nav", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              // Two arcs with gaps between them, running clockwise, each with a head at its end.
              // The heads are turned to within 0.1 radian of the arc's direction there: at -0.2
              // that direction is kPi / 2 - 0.2, and the head uses kPi / 2 - 0.3. An arc has to be
              // stroked before arrowHead fills the path.
              cairo_arc(cr, cx, cy, s * 0.32, 0.4, kPi - 0.2);
              cairo_stroke(cr);
              arrowHead(cr, cx + s * 0.32 * std::cos(kPi - 0.2), cy + s * 0.32 * std::sin(kPi - 0.2), -kPi / 2 - 0.3, s * 0.14);
              cairo_arc(cr, cx, cy, s * 0.32, kPi + 0.4, 2 * kPi - 0.2);
              cairo_stroke(cr);
              arrowHead(cr, cx + s * 0.32 * std::cos(-0.2), cy + s * 0.32 * std::sin(-0.2), kPi / 2 - 0.3, s * 0.14);
          }) },
        { "back_image", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              cairo_move_to(cr, cx + s * 0.1, cy - s * 0.32);
              cairo_line_to(cr, cx - s * 0.22, cy);
              cairo_line_to(cr, cx + s * 0.1, cy + s * 0.32);
              cairo_stroke(cr);
          }) },
        { "add", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { plus(cr, cx, cy, s * 0.36); }) },
        { "edit", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              pencil(cr, cx, cy, s);
          }) },
        // The pencil is cut out of the square, so that it shows when a bar tints the image as a template.
        { "edit_active", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              roundRect(cr, cx - s * 0.48, cy - s * 0.48, s * 0.96, s * 0.96, s * 0.15);
              cairo_fill(cr);
              // This operator turns the pixels under the stroke transparent, whatever the colour.
              // It stays in force for the rest of the context, so anything drawn after the pencil
              // would erase too.
              cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
              pencil(cr, cx, cy, s);
          }) },
        { "append", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              // The bars are shrunk to 0.7 and moved left, so they span from about -0.37 to 0.13
              // of s, and the plus takes 0.18 to 0.42 beside them.
              waveRows(cr, cx - s * 0.12, cy, s * 0.7);
              plus(cr, cx + s * 0.3, cy, s * 0.12);
          }) },
        { "append_active", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const& st) {
              waveRows(cr, cx - s * 0.12, cy, s * 0.7);
              // Cairo uses the colour that is set when a stroke is made. The bars are already
              // painted, so only the plus turns red.
              colour(cr, st.red);
              plus(cr, cx + s * 0.3, cy, s * 0.12);
          }) },
        { "insert", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              waveRows(cr, cx, cy, s);
              cairo_move_to(cr, cx, cy - s * 0.45);
              cairo_line_to(cr, cx, cy - s * 0.2);
              cairo_stroke(cr);
              // kPi / 2 makes the head point down, from the shaft towards the middle of the wave.
              arrowHead(cr, cx, cy - s * 0.16, kPi / 2, s * 0.1);
          }) },
        { "trim", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              // Smaller bars than in the other wave icons: at 0.6 they end at 0.22 of s from the
              // centre, well inside the two cut lines at 0.4.
              waveRows(cr, cx, cy, s * 0.6);
              cairo_move_to(cr, cx - s * 0.4, cy - s * 0.4);
              cairo_line_to(cr, cx - s * 0.4, cy + s * 0.4);
              cairo_move_to(cr, cx + s * 0.4, cy - s * 0.4);
              cairo_line_to(cr, cx + s * 0.4, cy + s * 0.4);
              cairo_stroke(cr);
          }) },
        { "camera_nav_bookmark", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { camera(cr, cx, cy, s); }) },
        { "photo_nav_bookmark", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { picture(cr, cx, cy, s * 0.8, s * 0.62); }) },
        // Row icons and check boxes.
        { "check_list", 22, 22, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              cairo_move_to(cr, cx - s * 0.3, cy);
              cairo_line_to(cr, cx - s * 0.08, cy + s * 0.24);
              cairo_line_to(cr, cx + s * 0.32, cy - s * 0.26);
              cairo_stroke(cr);
          }) },
        { "check_list_ipad", 30, 30, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              cairo_move_to(cr, cx - s * 0.3, cy);
              cairo_line_to(cr, cx - s * 0.08, cy + s * 0.24);
              cairo_line_to(cr, cx + s * 0.32, cy - s * 0.26);
              cairo_stroke(cr);
          }) },
        { "record_list", 20, 20, indicator(recordGlyph, true) },
        { "record_list_ipad", 28, 28, indicator(recordGlyph, true) },
        { "bookmark", 30, 30, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { bookmarkShape(cr, cx, cy, s); cairo_fill(cr); }) },
        { "bookmark_empty", 30, 30, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { bookmarkShape(cr, cx, cy, s); cairo_stroke(cr); }) },
        { "bookmark_ipad", 40, 40, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { bookmarkShape(cr, cx, cy, s); cairo_fill(cr); }) },
        { "bookmark_ipad_empty", 40, 40, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { bookmarkShape(cr, cx, cy, s); cairo_stroke(cr); }) },
        // The iCloud conflict button of a row: a cloud with a mark, in red.
        { "conflict_icloud", 30, 30, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              cloud(cr, cx, cy - s * 0.05, s);
              // The mark takes the same red as the cloud, since neither call changes the colour
              // icon() has set.
              text(cr, cx + s * 0.02, cy + s * 0.02, s * 0.3, "!");
          }, true) },
        { "conflict_icloud_ipad", 40, 40, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              cloud(cr, cx, cy - s * 0.05, s);
              text(cr, cx + s * 0.02, cy + s * 0.02, s * 0.3, "!");
          }, true) },
        // The action strip of the tablet's selected row: share, add photo, add note, add time, edit times.
        { "cell_share_ipad", 40, 40, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { shareArrow(cr, cx, cy, s); }) },
        { "cell_photo_ipad", 40, 40, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { camera(cr, cx, cy, s); }) },
        { "cell_note_ipad", 40, 40, icon(rowNote) },
        { "cell_time_ipad", 40, 40, icon(rowTime) },
        { "cell_edit_times_ipad", 40, 40, icon(rowEditTimes) },
        // The same strip on the phone's selected row, in its 36-point buttons.
        { "cell_share", 36, 36, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { shareArrow(cr, cx, cy, s); }) },
        { "cell_photo", 36, 36, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) { camera(cr, cx, cy, s); }) },
        { "cell_note", 36, 36, icon(rowNote) },
        { "cell_time", 36, 36, icon(rowTime) },
        { "cell_edit_times", 36, 36, icon(rowEditTimes) },
        { "bookmark_add_iphone", 55, 55, transport([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              // transport() leaves the ring's line settings in place and, unlike icon(), sets no
              // round ends, so the glyph chooses its own line here.
              strokeWidth(cr, s, 0.05);
              // At 0.6 of the size and shifted left, the ribbon's right edge is at 0.08 of s, just
              // short of the plus, which starts at 0.10.
              bookmarkShape(cr, cx - s * 0.05, cy, s * 0.6);
              cairo_stroke(cr);
              plus(cr, cx + s * 0.18, cy - s * 0.14, s * 0.08);
          }) },
        { "add_bookmark_ipad", 100, 100, transport([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              strokeWidth(cr, s, 0.05);
              bookmarkShape(cr, cx - s * 0.05, cy, s * 0.6);
              cairo_stroke(cr);
              plus(cr, cx + s * 0.18, cy - s * 0.14, s * 0.08);
          }) },
        { "checkbox_off", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              roundRect(cr, cx - s * 0.36, cy - s * 0.36, s * 0.72, s * 0.72, s * 0.1);
              cairo_stroke(cr);
          }) },
        { "checkbox_on", 28, 28, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              // The same square as checkbox_off, so the box keeps its place when the two images
              // are exchanged.
              roundRect(cr, cx - s * 0.36, cy - s * 0.36, s * 0.72, s * 0.72, s * 0.1);
              cairo_stroke(cr);
              cairo_move_to(cr, cx - s * 0.2, cy);
              cairo_line_to(cr, cx - s * 0.05, cy + s * 0.16);
              cairo_line_to(cr, cx + s * 0.22, cy - s * 0.18);
              cairo_stroke(cr);
          }) },
        { "cb_custom_off", 24, 24, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              roundRect(cr, cx - s * 0.38, cy - s * 0.38, s * 0.76, s * 0.76, s * 0.12);
              cairo_stroke(cr);
          }) },
        { "cb_custom_on", 24, 24, icon([](cairo_t* cr, double cx, double cy, double s, Style const&) {
              roundRect(cr, cx - s * 0.38, cy - s * 0.38, s * 0.76, s * 0.76, s * 0.12);
              cairo_fill(cr);
              // White in both skins, because the box behind the tick is filled with the accent
              // colour either way.
              cairo_set_source_rgb(cr, 1, 1, 1);
              cairo_move_to(cr, cx - s * 0.2, cy);
              cairo_line_to(cr, cx - s * 0.05, cy + s * 0.16);
              cairo_line_to(cr, cx + s * 0.22, cy - s * 0.18);
              cairo_stroke(cr);
          }) },
        // Stop sending to one service.
        { "stop_send_box", 28, 28, stopSend("B") },
        { "stop_send_dropbox", 28, 28, stopSend("D") },
        { "stop_send_evernote", 28, 28, stopSend("E") },
        { "stop_send_gdrive", 28, 28, stopSend("G") },
        { "stop_send_skydrive", 28, 28, stopSend("O") },
        { "stop_send_soundcloud", 28, 28, stopSend("S") },
        { "stop_send_photoalbum", 28, 28, stopSend("") },
        // Bookmark photo placeholders.
        { "photo_def_bookmark_iphone", 100, 100, photoPlaceholder() },
        { "photo_def_bookmark_iphone_land", 140, 90, photoPlaceholder() },
        { "photo_def_bookmark_ipad", 200, 200, photoPlaceholder() },
    };

    // The watch's images: white on its black screen, one file each.
    Style watch { kWhite, kRed, true };
    (void)watch;
    auto watchEntry = [](std::string name, double size, Draw draw) {
        // Square images without a tablet size, as the remaining members keep their defaults.
        // Clearing skins makes outputs() produce a single white-on-dark style with no "1" file.
        Entry e { std::move(name), size, size, std::move(draw) };
        e.skins = false;
        return e;
    };
    auto bars = [](cairo_t* cr, double cx, double cy, double s, Style const&) { pauseBars(cr, cx, cy, s); };
    list.push_back(watchEntry("record_w", 60, transport(recordGlyph, true)));
    list.push_back(watchEntry("record_pause_w", 60, transport(bars, true)));
    list.push_back(watchEntry("play_gr_w", 60, transport(playGlyph)));
    list.push_back(watchEntry("play_pause_w", 60, transport(bars)));
    list.push_back(watchEntry("ind_record_w", 20, indicator(recordGlyph, true)));
    list.push_back(watchEntry("ind_record_pause_w", 20, indicator(bars, true)));
    list.push_back(watchEntry("ind_play_w", 20, indicator(playGlyph, false)));
    list.push_back(watchEntry("ind_pause_w", 20, indicator(bars, false)));
    list.push_back(watchEntry("noConnection", 20, icon([](cairo_t* cr, double cx, double cy, double s, Style const& st) {
        cairo_arc(cr, cx, cy, s * 0.38, 0, 2 * kPi);
        cairo_stroke(cr);
        colour(cr, st.red);
        // The stroke's ends lie on the circle: 0.27 of s both across and down is 0.38 along the
        // diagonal, which is the radius.
        cairo_move_to(cr, cx - s * 0.27, cy - s * 0.27);
        cairo_line_to(cr, cx + s * 0.27, cy + s * 0.27);
        cairo_stroke(cr);
    })));
    return list;
}

// One PNG to be written: w and h are in points, and scale is the number of pixels a point gets.
struct Output {
    std::string file;
    double w, h;
    int scale;
    // Borrowed from an Entry, not owned. The entry list must stay alive and must not grow or move
    // while outputs are in use.
    Draw const* draw;
    Style style;
};

std::vector<Output> outputs(std::vector<Entry> const& list)
{
    std::vector<Output> out;
    for (auto const& e : list) {
        struct Variant {
            std::string suffix;
            double w, h;
        };
        std::vector<Variant> sizes { { "", e.w, e.h } };
        if (e.ipadW > 0)
            sizes.push_back({ "_ipad", e.ipadW, e.ipadH });
        for (auto const& v : sizes) {
            std::vector<std::pair<std::string, Style>> skins;
            if (e.skins) {
                skins.push_back({ "", { kLightAccent, kRed, false } });
                // The skin's digit is simply appended, also to names that end in one: the dark
                // file of speed1 is speed11.png.
                skins.push_back({ "1", { kDarkAccent, kRed, true } });
            } else
                skins.push_back({ "", { kWhite, kRed, true } });
            for (auto const& [skin, style] : skins)
                for (int scale : { 1, 2 })
                    out.push_back({ e.name + v.suffix + skin + (scale == 2 ? "@2x" : "") + ".png", v.w, v.h, scale,
                                    &e.draw, style });
        }
    }
    return out;
}

bool write(Output const& o, std::string const& dir)
{
    // The surface is sized in whole pixels: 23 points become 46 at scale 2. Rounding matters only
    // for sizes with a fraction.
    int pw = static_cast<int>(std::lround(o.w * o.scale));
    int ph = static_cast<int>(std::lround(o.h * o.scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    // From here on the drawing function works in points, and the same code gives sharp lines at
    // both scales because shapes are scaled before they become pixels.
    cairo_scale(cr, o.scale, o.scale);
    (*o.draw)(cr, o.w, o.h, o.style);
    cairo_destroy(cr);
    std::string path = dir + "/" + o.file;
    // A surface that could not be created also reports its error here, so this one check covers
    // that and a file that cannot be written. The folder is not created, so it has to exist.
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok)
        std::fprintf(stderr, "murmurcase-imagegen: cannot write %s\n", path.c_str());
    return ok;
}

}

// The program's icon: a microphone on the dark skin's black with the accent's sound waves and a record dot.
void drawIcon(cairo_t* cr, double s)
{
    // The gradient runs from top to bottom in the icon's own units. It has to become the source
    // before the fill; the context then holds its own reference, so the pattern can be released
    // afterwards.
    cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, 0, s);
    cairo_pattern_add_color_stop_rgb(bg, 0, 0.16, 0.17, 0.2);
    cairo_pattern_add_color_stop_rgb(bg, 1, 0.02, 0.02, 0.03);
    roundRect(cr, s * 0.04, s * 0.04, s * 0.92, s * 0.92, s * 0.2);
    cairo_set_source(cr, bg);
    cairo_fill(cr);
    cairo_pattern_destroy(bg);
    // The microphone sits a little above the middle, which leaves room for its stand.
    double cx = s / 2, cy = s * 0.46;
    colour(cr, kWhite);
    roundRect(cr, cx - s * 0.1, cy - s * 0.26, s * 0.2, s * 0.36, s * 0.1);
    cairo_fill(cr);
    strokeWidth(cr, s, 0.045);
    // Lower half of a circle, forming the holder. It ends at -0.02 + 0.17 = 0.15 of s below cy,
    // where the stem begins.
    cairo_arc(cr, cx, cy - s * 0.02, s * 0.17, 0, kPi);
    cairo_stroke(cr);
    cairo_move_to(cr, cx, cy + s * 0.15);
    cairo_line_to(cr, cx, cy + s * 0.26);
    cairo_move_to(cr, cx - s * 0.1, cy + s * 0.26);
    cairo_line_to(cr, cx + s * 0.1, cy + s * 0.26);
    cairo_stroke(cr);
    colour(cr, kDarkAccent);
    // Two pairs of waves with radii of 0.28 and 0.36 of s, one pair per side. Stroking arc by arc
    // prevents lines between them.
    for (int i = 1; i <= 2; ++i) {
        cairo_arc(cr, cx, cy - s * 0.08, s * (0.2 + 0.08 * i), -0.6, 0.6);
        cairo_stroke(cr);
        cairo_arc(cr, cx, cy - s * 0.08, s * (0.2 + 0.08 * i), kPi - 0.6, kPi + 0.6);
        cairo_stroke(cr);
    }
    colour(cr, kRed);
    cairo_arc(cr, s * 0.78, s * 0.78, s * 0.08, 0, 2 * kPi);
    cairo_fill(cr);
}

// Makes the folders that are absent, such as DIR/hicolor/48x48/apps, and draws the icon anew for
// each size instead of scaling one picture. A folder that cannot be made ends the work at once.
bool writeIcons(std::string const& dir)
{
    bool ok = true;
    for (int size : { 48, 128, 256 }) {
        std::string folder = dir + "/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return false;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
        cairo_t* cr = cairo_create(surface);
        // No scaling here: one unit is one pixel, and drawIcon derives its measures from the size.
        // At 48 the thick lines are about 2.2 pixels wide.
        drawIcon(cr, size);
        cairo_destroy(cr);
        // The write stands to the left of ok, so a failed size does not keep the following ones
        // from being tried, while the failure is still remembered.
        ok = cairo_surface_write_to_png(surface, (folder + "/murmurcase.png").c_str()) == CAIRO_STATUS_SUCCESS && ok;
        cairo_surface_destroy(surface);
    }
    return ok;
}

// Exit status 0 means success, 1 that something could not be written and 2 a wrong number of
// arguments. The three-argument form is handled first, because the check after it accepts exactly
// one argument.
int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--icons")
        return writeIcons(argv[2]) ? 0 : 1;
    if (argc != 2) {
        std::fprintf(stderr, "usage: murmurcase-imagegen OUTDIR | --list | --icons DIR\n");
        return 2;
    }
    // Has to live as long as files, whose elements point to the drawing functions stored here.
    auto list = entries();
    auto files = outputs(list);
    std::string arg = argv[1];
    // The names come from the same expansion that drives the writing, so the list cannot differ
    // from what a run produces. Nothing is drawn for it.
    if (arg == "--list") {
        for (auto const& o : files)
            std::printf("%s\n", o.file.c_str());
        return 0;
    }
    // Collects the results without stopping: the remaining images are still written after a
    // failure, and the exit status tells of it.
    bool ok = true;
    for (auto const& o : files)
        ok = write(o, arg) && ok;
    // Lets the leak checker of a sanitized build see a clean exit.
    cairo_debug_reset_static_data();
    // Comes after Cairo's reset, because Cairo's font caches can hold Fontconfig objects until
    // then.
    FcFini();
    return ok ? 0 : 1;
}
