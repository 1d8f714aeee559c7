/*
 * Pins down how views behave in geometry, touch, hierarchy, resizing, animation and label fitting.
 * Most tests build a small tree, change one thing and compare the result with numbers worked out
 * by hand; several run a table of cases, with a trace naming the one that failed. Timed tests move
 * the fixture's manual clock to just before and just after a due time. Nothing is drawn: checks
 * read frames, hit views, completion logs and font sizes.
 */
#include <cmath>
#include <functional>
#include <vector>

#include "UiTest.h"

using namespace ui;
using ui_test::UiTest;

namespace {

class UiViewTest : public UiTest {};

}

TEST_F(UiViewTest, FrameAfterTransformIsTheBoundingBox)
{
    struct Case {
        char const* what;
        AffineTransform transform;
        Rect frame;
    };
    // A transform acts about the centre (60, 40). The quarter turn swaps the sides to 40x100, so
    // the origin is 60 - 20 = 40 and 40 - 50 = -10. At an eighth turn both sides of the box
    // measure (100 + 40) / sqrt(2), about 99. Scaling by 2 gives 200x80 from 60 - 100 = -40 and 40
    // - 40 = 0.
    for (auto const& c : std::vector<Case> {
             { "identity", AffineTransform::identity(), { 10, 20, 100, 40 } },
             { "quarter turn", AffineTransform::rotation(M_PI / 2), { 40, -10, 40, 100 } },
             { "half turn", AffineTransform::rotation(M_PI), { 10, 20, 100, 40 } },
             { "eighth turn", AffineTransform::rotation(M_PI / 4),
               { 60 - 70 / std::sqrt(2.0), 40 - 70 / std::sqrt(2.0), 140 / std::sqrt(2.0), 140 / std::sqrt(2.0) } },
             { "scale 2", AffineTransform::scale(2, 2), { -40, 0, 200, 80 } },
         }) {
        SCOPED_TRACE(c.what);
        View v(Rect { 10, 20, 100, 40 });
        v.setTransform(c.transform);
        // The sine and cosine of M_PI fractions are not exact in floating point, so frames are
        // compared with a tolerance.
        EXPECT_TRUE(nearlyEqual(v.frame(), c.frame)) << v.frame().x() << "," << v.frame().y() << " "
                                                     << v.frame().width() << "x" << v.frame().height();
        // Bounds and centre are untouched by a transform.
        EXPECT_EQ(v.bounds().size, (Size { 100, 40 }));
        EXPECT_EQ(v.center(), (Point { 60, 40 }));
    }
}

TEST_F(UiViewTest, ConvertsPointsThroughOffsetsScrollingAndTransforms)
{
    auto root = make<View>(Rect { 0, 0, 320, 480 });
    auto scroller = make<ScrollView>(Rect { 0, 100, 320, 200 });
    auto inner = make<View>(Rect { 10, 300, 50, 50 });
    root->addSubview(scroller);
    scroller->addSubview(inner);
    scroller->setContentOffset({ 0, 250 });
    // 300 - 250 + 100 = 150 in the root.
    EXPECT_EQ(inner->convertPoint({ 0, 0 }, root.get()), (Point { 10, 150 }));
    // With nullptr the point is read in the coordinates of the topmost view, here the root. The
    // inner view starts at (10, 150) there, so (15, 160) becomes (5, 10).
    EXPECT_EQ(inner->convertPointFrom({ 15, 160 }, nullptr), (Point { 5, 10 }));

    // Half a turn about the centre carries the local origin to the far corner of the 50x50 box: 10
    // + 50 = 60 and 150 + 50 = 200.
    inner->setTransform(AffineTransform::rotation(M_PI));
    Point p = inner->convertPoint({ 0, 0 }, nullptr);   // the top-left corner turns to bottom-right
    EXPECT_NEAR(p.x, 60, 1e-9);
    EXPECT_NEAR(p.y, 200, 1e-9);
}

TEST_F(UiViewTest, HitTestingPassesOverViewsThatTakeNoTouches)
{
    struct Case {
        char const* what;
        std::function<void(View&)> change;
        bool childHit;
    };
    // The change is made to the button, but the expected hit is its child: a button that takes no
    // touches takes its whole subtree out of the search. Alpha 0.01 marks the edge, as it still
    // counts as visible.
    for (auto const& c : std::vector<Case> {
             { "plain", [](View&) {}, true },
             { "hidden", [](View& v) { v.setHidden(true); }, false },
             { "alpha 0", [](View& v) { v.setAlpha(0); }, false },
             { "alpha 0.01", [](View& v) { v.setAlpha(0.01); }, true },
             { "interaction off", [](View& v) { v.setUserInteractionEnabled(false); }, false },
             { "disabled control", [](View& v) { dynamic_cast<Control&>(v).setEnabled(false); }, false },
         }) {
        SCOPED_TRACE(c.what);
        auto root = make<View>(Rect { 0, 0, 320, 480 });
        auto under = make<View>(Rect { 0, 0, 200, 200 });
        auto button = make<Button>(Rect { 50, 50, 100, 40 });
        auto inside = make<View>(Rect { 10, 10, 20, 20 });
        root->addSubview(under);
        root->addSubview(button);
        button->addSubview(inside);
        // The button is handed over as a plain View, and the disabled case casts it back to
        // Control. With a view that is no Control, that cast would throw.
        c.change(*button);
        // The point (65, 65) is (15, 15) in the button, within the inner view's 10 to 30. It also
        // lies in the 200x200 view beneath, which catches what the button lets through.
        View* hit = root->hitTest({ 65, 65 });
        if (c.childHit)
            EXPECT_EQ(hit, inside.get());
        else
            EXPECT_EQ(hit, under.get());
    }
}

TEST_F(UiViewTest, SubviewsOutsideTheirSuperviewAreNotHit)
{
    auto root = make<View>(Rect { 0, 0, 320, 480 });
    auto small = make<View>(Rect { 0, 0, 50, 50 });
    auto poking = make<View>(Rect { 40, 40, 50, 50 });
    root->addSubview(small);
    small->addSubview(poking);
    // The small view spans 0 to 50, and its child reaches from 40 to 90. At 45 both contain the
    // point; at 70 only the child does, but the search never enters it because its parent is
    // missed.
    EXPECT_EQ(root->hitTest({ 45, 45 }), poking.get());
    EXPECT_EQ(root->hitTest({ 70, 70 }), root.get());
}

TEST_F(UiViewTest, TagsNamesAndHierarchy)
{
    auto root = make<View>(Rect { 0, 0, 100, 100 });
    auto a = make<Label>();
    auto b = make<Button>();
    a->setTag(4);
    b->setTag(4);
    b->setName("recordButton");
    root->addSubview(a);
    root->addSubview(b);
    EXPECT_EQ(root->viewWithTag(4), a.get());   // the first in subview order
    EXPECT_EQ(root->viewNamedAs<Button>("recordButton"), b.get());
    EXPECT_EQ(root->viewNamed("nothing"), nullptr);

    // Adding a view elsewhere moves it; adding it again to its superview brings it to the front.
    auto other = make<View>();
    other->addSubview(a);
    EXPECT_EQ(a->superview(), other.get());
    EXPECT_EQ(root->subviews().size(), 1u);
    root->addSubview(a);
    root->addSubview(b);
    // Root held only b after the move, then b, a. Adding b again must reorder them to a, b; if the
    // repeated call did nothing, a would still be last.
    EXPECT_EQ(root->subviews().back(), b);
    EXPECT_TRUE(other->subviews().empty());
    // A view cannot become its own descendant.
    a->addSubview(root);
    // Here a is already a child of root, so the call would close a loop in the tree. It has to
    // leave root without a superview.
    EXPECT_EQ(root->superview(), nullptr);
}

TEST_F(UiViewTest, AutoresizingSharesTheChangeAmongFlexibleParts)
{
    struct Case {
        unsigned mask;
        Rect after;
    };
    // The parent grows by 100 across and 50 down, and flexible parts share that in proportion to
    // their old sizes. Margins of 20 and 20 take 50 each, so x becomes 70. With a top margin of 30
    // and a height of 40, the 50 splits into about 21.4 and 28.6, while the bottom margin stays
    // 30.
    for (auto const& c : std::vector<Case> {
             { AutoresizingNone, { 20, 30, 60, 40 } },
             { FlexibleWidth, { 20, 30, 160, 40 } },
             { FlexibleLeftMargin, { 120, 30, 60, 40 } },
             { FlexibleLeftMargin | FlexibleRightMargin, { 20 + 100 * 20.0 / 40, 30, 60, 40 } },
             { FlexibleHeight | FlexibleTopMargin, { 20, 30 + 50 * 30.0 / 70, 60, 40 + 50 * 40.0 / 70 } },
         }) {
        SCOPED_TRACE(c.mask);
        auto parent = make<View>(Rect { 0, 0, 100, 100 });
        auto child = make<View>(Rect { 20, 30, 60, 40 });
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        // The child must already be attached, since it is the parent's change of size that resizes
        // it.
        parent->setFrame({ 0, 0, 200, 150 });
        EXPECT_TRUE(nearlyEqual(child->frame(), c.after));
    }
}

TEST_F(UiViewTest, AnimationsApplyAtOnceAndCompleteAtTheirDueTime)
{
    auto v = make<View>(Rect { 0, 0, 10, 10 });
    std::vector<std::string> log;
    View::animate(0.7, [&] { v->setAlpha(0); }, [&](bool finished) { log.push_back(finished ? "fade" : "cut"); });
    // The delay and duration add up to 0.5, so this one is due before the fade at 0.7 although it
    // was started later.
    View::animate(0.2, 0.3, AnimationCurveLinear, [&] { v->setCenter({ 50, 50 }); }, [&](bool) { log.push_back("move"); });
    // The properties hold their end values straight away, even for the move whose delay has not
    // passed. Only the completions wait.
    EXPECT_EQ(v->alpha(), 0);
    EXPECT_EQ(v->center(), (Point { 50, 50 }));
    EXPECT_EQ(View::animationsInFlight(), 2);

    // Each look is 0.01 away from a due time, so small rounding errors in the summed steps cannot
    // change the outcome.
    run(0.49);
    EXPECT_TRUE(log.empty());
    run(0.02);   // 0.51: the delayed move is done
    EXPECT_EQ(log, (std::vector<std::string> { "move" }));
    run(0.18);   // 0.69
    EXPECT_EQ(log.size(), 1u);
    run(0.02);   // 0.71
    EXPECT_EQ(log, (std::vector<std::string> { "move", "fade" }));
    EXPECT_EQ(View::animationsInFlight(), 0);
}

TEST_F(UiViewTest, ASpringSettlesAtItsEndValuesAndCompletesWhenDue)
{
    auto v = make<View>(Rect { 0, 0, 10, 10 });
    bool done = false;
    View::animateWithSpring(0.4, 0.1, 0.8, 0, AnimationCurveEaseOut, [&] { v->setCenter({ 70, 30 }); },
                            [&](bool) { done = true; });
    EXPECT_EQ(v->center(), (Point { 70, 30 }));
    // The first two arguments, 0.4 and 0.1, together make the spring due at 0.5. The looks fall at
    // 0.49 and 0.51.
    run(0.49);
    EXPECT_FALSE(done);
    run(0.02);
    EXPECT_TRUE(done);
}

TEST_F(UiViewTest, WithoutAnimationCompletionsRunOnTheNextTurn)
{
    bool done = false;
    View::performWithoutAnimation([&] { View::animate(5, [] {}, [&](bool) { done = true; }); });
    EXPECT_FALSE(done);   // never synchronously
    // The loop is only drained, not run for 5 seconds: with animation off, the requested duration
    // no longer counts.
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(done);
}

TEST_F(UiViewTest, AShrinkingLabelFitsItsTextAgainWhenTextWidthFontOrMinimumChange)
{
    auto label = make<Label>(Rect { 0, 0, 80, 20 });
    label->setFont(Font::system(16));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setText("a rather long line of text");
    auto fits = [&] { return TextMeasure::width(label->text(), label->fittingFont()) <= label->bounds().width(); };
    // Kept as a reference: returning to the same width and text later must give exactly this size
    // again.
    double const shrunk = label->fittingFont().pointSize();
    EXPECT_LT(shrunk, 16);
    EXPECT_TRUE(fits());

    struct Step {
        char const* what;
        std::function<void()> change;
        double low, high;   // the fitted size lies in [low, high]
    };
    // The steps build on one another, so their order matters: the minimum applies to the longer
    // text, and the larger font keeps that minimum. A factor of 0.9 gives 0.9 * 16 = 14.4 and 0.9
    // * 32 = 28.8; the lower bounds 14 and 28.5 leave room for rounding down to half a point.
    std::vector<Step> const steps {
        { "wider", [&] { label->setFrame({ 0, 0, 1000, 20 }); }, 16, 16 },
        { "narrower again", [&] { label->setFrame({ 0, 0, 80, 20 }); }, shrunk, shrunk },
        { "shorter text", [&] { label->setText("short"); }, 16, 16 },
        { "longer text", [&] { label->setText("a rather long line of text, and longer"); }, 1.6, shrunk },
        { "a minimum", [&] { label->setMinimumScaleFactor(0.9); }, 14, 14.4 },
        { "a larger font", [&] { label->setFont(Font::system(32)); }, 28.5, 28.8 },
    };
    for (auto const& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        double const size = label->fittingFont().pointSize();
        EXPECT_GE(size, s.low - 1e-9);
        EXPECT_LE(size, s.high + 1e-9);
        // At the lower bound a minimum scale may have stopped the shrinking with the text still
        // too wide, so the width is checked only above it.
        if (size > s.low + 1e-9) {
            EXPECT_TRUE(fits());
        }
    }
}
