#pragma once
#include <functional>
#include <string>
#include <vector>

#include "VORNMurmurcase/audio/AudioViews/MeterViewController.h"
#include "ui/Canvas.h"

// A screen that answers the meters' questions from its fields and writes down every gate message.
class FakeMeterScreen : public MeterViewController {
public:
    bool inBackground = false;
    bool advancedMode = false;
    bool bookmarkScreen = false;
    double screenHeight = 480;
    bool smartPause = true;
    float threshold = 0.06f;
    // Repeated messages are kept too, so the size counts messages and not changes of the gate.
    std::vector<bool> gateCalls;              // true: close
    std::function<void(bool)> onGate;         // also told, when set

    bool meterInBackground() const override { return inBackground; }
    bool meterAdvancedMode() const override { return advancedMode; }
    bool meterIsBookmarkScreen() const override { return bookmarkScreen; }
    double meterScreenHeight() const override { return screenHeight; }
    bool isSmartPause() const override { return smartPause; }
    float Threshold() const override { return threshold; }
    void setPauseRecordingSmartState(bool silence) override
    {
        // Recorded before onGate runs, so a callback that looks at gateCalls already finds this
        // message last.
        gateCalls.push_back(silence);
        if (onGate)
            onGate(silence);
    }
};

// A canvas that writes down the fills in the coordinates they were given (before any transform), and the
// transforms in order.
class RecordingCanvas : public ui::Canvas {
public:
    struct Fill {
        // For a filled path this is its bounding box; the outline itself is not kept.
        ui::Rect rect;
        ui::Color color;
        // True for a fill that came through fillPath, whatever the shape of the path.
        bool ellipse = false;
    };
    std::vector<Fill> fills;
    // One text per call: translate and scale use %g, rotate four decimals, so a quarter turn reads
    // "rotate 1.5708".
    std::vector<std::string> transforms;
    std::vector<ui::Color> strokes;

    // Saving and restoring leave no mark, so the transforms list does not show where a transform
    // stops applying.
    void save() override {}
    void restore() override {}
    void translate(double dx, double dy) override;
    void scale(double sx, double sy) override;
    void rotate(double radians) override;
    // Clips are ignored: a fill is recorded whole even where a clip would cut it.
    void clip(ui::Rect const&) override {}
    void clip(ui::Path const&) override {}
    void setAlpha(double) override {}
    void setLineWidth(double) override {}
    void setLineCap(ui::LineCap) override {}
    void setLineJoin(ui::LineJoin) override {}
    void setLineDash(std::vector<double> const&, double) override {}
    void fillRect(ui::Rect const& rect, ui::Color const& color) override { fills.push_back({ rect, color, false }); }
    void strokeRect(ui::Rect const&, ui::Color const& color) override { strokes.push_back(color); }
    void clearRect(ui::Rect const&) override {}
    void fillPath(ui::Path const& path, ui::Color const& color) override
    {
        fills.push_back({ path.boundingBox(), color, true });
    }
    void strokePath(ui::Path const&, ui::Color const& color) override { strokes.push_back(color); }
    void fillLinearGradient(ui::Path const&, ui::Point, ui::Point, std::vector<ui::Color> const&,
                            std::vector<double> const&) override {}
    void drawImage(ui::Image const&, ui::Rect const&, double) override {}
    void drawImageTinted(ui::Image const&, ui::Rect const&, ui::Color const&) override {}
    void drawText(std::string const&, ui::Rect const&, ui::Font const&, ui::Color const&, ui::TextAlignment, int,
                  ui::LineBreakMode, bool) override {}
    void drawText(ui::AttributedString const&, ui::Rect const&, ui::Font const&, ui::Color const&,
                  ui::TextAlignment, int, bool) override {}
};
