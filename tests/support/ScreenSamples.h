#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "graphics/Surface.h"
#include "ui/View.h"

// Reading a drawn screen back at the places of its controls: what a person would look at in a screenshot.
namespace testing_support {

// Where a view lies in the drawing of its tree's root, in points.
inline ui::Rect onScreen(ui::View const& view)
{
    return view.convertRect(view.bounds(), nullptr);
}

inline bool isRed(gfx::Pixel p)
{
    return p.red >= 200 && p.green <= 110 && p.blue <= 110;
}

inline bool isNear(gfx::Pixel p, int r, int g, int b, int tolerance = 12)
{
    return std::abs(p.red - r) <= tolerance && std::abs(p.green - g) <= tolerance && std::abs(p.blue - b) <= tolerance;
}

inline bool isBlueTint(gfx::Pixel p)
{
    return p.blue >= 200 && p.blue >= p.red + 60;
}

inline std::string describe(gfx::Pixel p)
{
    return "(" + std::to_string(p.red) + "," + std::to_string(p.green) + "," + std::to_string(p.blue) + ")";
}

// The pixels of an area (points) that pass `test`.
inline int countPixels(gfx::Surface const& s, ui::Rect area, std::function<bool(gfx::Pixel)> const& test)
{
    int n = 0;
    double k = s.scale();
    for (int y = int(area.minY() * k); y < int(area.maxY() * k); ++y)
        for (int x = int(area.minX() * k); x < int(area.maxX() * k); ++x)
            if (test(s.pixel(x, y)))
                ++n;
    return n;
}

// Text in a label's area: pixels that stand out from the skin's background (light text on the dark skin, dark
// text on the light one).
inline int textPixels(gfx::Surface const& s, ui::View const& label, bool dark)
{
    return countPixels(s, onScreen(label), [dark](gfx::Pixel p) {
        int luminance = (p.red * 3 + p.green * 6 + p.blue) / 10;
        return dark ? luminance >= 120 : luminance <= 110;
    });
}

// The main screen's common marks: the record button red, the list below its last row in the skin's background,
// a row's name in the skin's text colour. Answers that row's cell (null after a failure).
template <typename Cell, typename Screen>
Cell* expectRecordButtonListAndRow(gfx::Surface const& shot, Screen& s, bool dark, std::int64_t lastRow,
                                   std::int64_t namedRow)
{
    gfx::Pixel record = shot.pixelAt(onScreen(*s.recordButton).center());
    EXPECT_TRUE(isRed(record)) << "record button " << describe(record);
    auto* last = s.listView->cellForRow({ 0, lastRow });
    auto* named = dynamic_cast<Cell*>(s.listView->cellForRow({ 0, namedRow }));
    EXPECT_TRUE(last && named) << "the rows are on screen";
    if (!last || !named)
        return nullptr;
    ui::Point below { onScreen(*s.listView).midX(), onScreen(*last).maxY() + 20 };
    EXPECT_TRUE(onScreen(*s.listView).contains(below));
    gfx::Pixel list = shot.pixelAt(below);
    EXPECT_TRUE(dark ? isNear(list, 0, 0, 0) : isNear(list, 255, 255, 255)) << "list " << describe(list);
    EXPECT_GT(textPixels(shot, named->trackName(), dark), 40) << "row " << namedRow << "'s name";
    return named;
}

}
