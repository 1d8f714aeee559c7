/*
 * Declares the picture view, the progress bar and the busy indicator, all built on View. ImageView
 * keeps its still image, highlighted image and animation list side by side, and works out which
 * one applies when currentImage() is asked, so no timer or frame index is stored here. Optional
 * colours in the other two views mean "not set", and their getters then supply a fallback.
 */
#pragma once
#include <vector>

#include "ui/Image.h"
#include "ui/View.h"

namespace ui {

// Shows an image (the highlighted one while highlighted) by its content mode; can cycle through images.
// Does not take touches unless told to.
class ImageView : public View {
public:
    // Also the default constructor, giving an empty frame and a null image.
    explicit ImageView(Rect frame = {});
    // The frame takes the image's size.
    explicit ImageView(Image image);
    char const* className() const override { return "ImageView"; }

    Image const& image() const { return m_image; }
    void setImage(Image image);
    Image const& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(Image image);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool h);
    // The image drawn now: the animation frame, else the highlighted image when highlighted and set, else image.
    Image currentImage() const;

    std::vector<Image> const& animationImages() const { return m_animationImages; }
    // Neither starts nor restarts the animation: if one is running, the new list is indexed by the
    // time since the same start.
    void setAnimationImages(std::vector<Image> images) { m_animationImages = std::move(images); }
    double animationDuration() const { return m_animationDuration; }
    // Seconds for one round through the list; 0 or less selects the default pace of 30 images a
    // second.
    void setAnimationDuration(double d) { m_animationDuration = d; }
    int animationRepeatCount() const { return m_repeatCount; }   // 0: forever
    void setAnimationRepeatCount(int n) { m_repeatCount = n; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }

    // Where the image is drawn in the bounds by the content mode.
    Rect imageRect() const;
    // Covers the view's own area and the image's rectangle, which can be larger than the bounds.
    Rect drawingBounds() const override;
    Size sizeThatFits(Size size) const override;
    void describe(fnd::Dictionary& out) const override;

private:
    Image m_image;
    Image m_highlightedImage;
    bool m_highlighted = false;
    std::vector<Image> m_animationImages;
    // Seconds, on the same scale as the run loop's clock.
    double m_animationDuration = 0;
    int m_repeatCount = 0;
    bool m_animating = false;
    // Main run loop time of the last startAnimating(); meaningful only while m_animating is set.
    double m_animationStart = 0;
};

// A bar from 0 to 1.
class ProgressView : public View {
public:
    enum class Style { Default, Bar };
    explicit ProgressView(Style style = Style::Default);
    char const* className() const override { return "ProgressView"; }

    float progress() const { return m_progress; }
    void setProgress(float p, bool animated = false);   // clamped to 0...1
    Style progressViewStyle() const { return m_style; }
    // The fallback is looked up on each call, so a bar without its own colour follows later
    // changes of tintColor().
    Color progressTintColor() const { return m_progressTint.value_or(tintColor()); }
    void setProgressTintColor(std::optional<Color> c) { m_progressTint = c; }
    Color trackTintColor() const { return m_trackTint.value_or(Color::rgb255(183, 183, 183)); }
    // An empty optional brings back the light grey default.
    void setTrackTintColor(std::optional<Color> c) { m_trackTint = c; }
    Image progressImage() const { return m_progressImage; }
    void setProgressImage(Image i) { m_progressImage = std::move(i); }
    Image trackImage() const { return m_trackImage; }
    void setTrackImage(Image i) { m_trackImage = std::move(i); }
    void describe(fnd::Dictionary& out) const override;

private:
    Style m_style;
    // Stays within 0 to 1, because setProgress() clamps before storing.
    float m_progress = 0;
    std::optional<Color> m_progressTint;
    std::optional<Color> m_trackTint;
    Image m_progressImage;
    Image m_trackImage;
};

// The spinning wheel.
class ActivityIndicatorView : public View {
public:
    enum class Style { WhiteLarge, White, Gray };
    explicit ActivityIndicatorView(Style style = Style::White);
    char const* className() const override { return "ActivityIndicatorView"; }

    Style activityIndicatorViewStyle() const { return m_style; }
    // Changes the frame's size too, keeping its centre.
    void setActivityIndicatorViewStyle(Style s);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    // Hides the view at once if it is not animating; passing false does not reveal a hidden one.
    void setHidesWhenStopped(bool h);
    Color color() const;
    // An empty optional returns the choice to the style: grey for Gray, white for the other two.
    void setColor(std::optional<Color> c) { m_color = c; }
    void describe(fnd::Dictionary& out) const override;

private:
    Style m_style;
    bool m_animating = false;
    bool m_hidesWhenStopped = true;
    std::optional<Color> m_color;
};

}
