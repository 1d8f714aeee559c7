/*
 * Checks zooming and panning in a scroll view, by direct calls and by touches sent through a
 * window. The fixture is the scroll view's delegate itself: it names the picture as the view to
 * zoom and counts the zoom calls. Zooming scales the picture's frame and the content size
 * together, and the offset must then be brought back within the new content, which is what most of
 * the checks are about.
 */
#include "UiTest.h"

using namespace ui;
using ui_test::UiTest;

namespace {

// A 200 x 100 scroll view over a 400 x 400 picture that zooms between 0.25 and 1.
class Zooming : public UiTest, public ScrollViewDelegate {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        scroll = make<ScrollView>(Rect { 0, 0, 200, 100 });
        picture = make<View>(Rect { 0, 0, 400, 400 });
        scroll->addSubview(picture);
        scroll->setContentSize({ 400, 400 });
        scroll->setDelegate(this);
        scroll->setMinimumZoomScale(0.25);
        scroll->setMaximumZoomScale(1);
    }

    // Returning null takes away the view to zoom, which turns zooming off whatever the limits are.
    View* viewForZoomingInScrollView(ScrollView&) override { return zooms ? picture.get() : nullptr; }
    void scrollViewDidZoom(ScrollView&) override { ++zoomed; }

    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<View> picture;
    bool zooms = true;
    int zoomed = 0;
};

}

TEST_F(Zooming, TheScaleStaysWithinTheLimitsAndTheContentFollowsTheView)
{
    struct Case {
        double asked, scale;
    };
    // The cases run on the same view, each from the scale the last one left. 5 and 0.1 lie outside
    // the limits and end at 1 and 0.25.
    for (auto const& c : std::vector<Case> { { 0.5, 0.5 }, { 5, 1 }, { 0.1, 0.25 }, { 0.8, 0.8 } }) {
        SCOPED_TRACE(c.asked);
        scroll->setZoomScale(c.asked);
        EXPECT_DOUBLE_EQ(scroll->zoomScale(), c.scale);
        EXPECT_TRUE(nearlyEqual(picture->frame(), { 0, 0, 400 * c.scale, 400 * c.scale }));
        EXPECT_EQ(picture->bounds().size, (Size { 400, 400 })) << "zooming scales, it does not resize";
        EXPECT_DOUBLE_EQ(scroll->contentSize().width, 400 * c.scale);
        Point o = scroll->contentOffset(), m = scroll->maximumContentOffset();
        EXPECT_TRUE(o.x >= 0 && o.x <= m.x && o.y >= 0 && o.y <= m.y) << o.x << "," << o.y;
    }
    // One call for each of the four changes, also for those cut to a limit.
    EXPECT_EQ(zoomed, 4);
    EXPECT_TRUE(scroll->isZoomable());
    scroll->setMaximumZoomScale(0.25);
    EXPECT_FALSE(scroll->isZoomable()) << "no room between the limits";
    zooms = false;
    scroll->setMaximumZoomScale(1);
    EXPECT_FALSE(scroll->isZoomable());
    scroll->setZoomScale(1);
    // Still the 0.8 of the last case: lowering the maximum to 0.25 did not pull the current scale
    // down either.
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 0.8) << "nothing to zoom";
}

TEST_F(Zooming, APinchKeepsThePointUnderItAndTheOffsetInTheContent)
{
    scroll->setZoomScale(0.5);
    scroll->setContentOffset({ 0, 0 });
    // In at (50, 50): the picture's point (100, 100) stays under it.
    scroll->zoomBy(2, { 50, 50 });
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 1);
    // The point is in content coordinates. It moves from 50 to 100 as the scale doubles, so the
    // offset must be 100 - 50 = 50 to keep it in place on screen.
    EXPECT_EQ(scroll->contentOffset(), (Point { 50, 50 }));
    // And back out about the same place on screen.
    scroll->zoomBy(0.5, { 100, 100 });
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 0.5);
    EXPECT_EQ(scroll->contentOffset(), (Point { 0, 0 }));
    // Out near the far corner the offset would leave the content: it stops at the edge.
    scroll->zoomBy(2, { 50, 50 });
    scroll->setContentOffset({ 200, 300 });
    // The point is 10, 10 from the view's corner and moves to 105, 155, which asks for the offset
    // 95, 145. The content is now 200 x 200 in a 200 x 100 view, so at most 0, 100 is possible.
    scroll->zoomBy(0.5, { 210, 310 });
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 0.5);
    EXPECT_EQ(scroll->contentOffset(), scroll->maximumContentOffset());
    EXPECT_EQ(scroll->contentOffset(), (Point { 0, 100 }));
    // Smaller than the view: no offset at all.
    scroll->zoomBy(0.1, { 100, 150 });
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 0.25);
    EXPECT_EQ(scroll->contentOffset(), (Point { 0, 0 }));
}

TEST_F(Zooming, TheWindowsPinchZoomsTheScrollViewUnderThePoint)
{
    auto window = make<Window>(Rect { 0, 0, 320, 480 });
    window->makeKeyAndVisible();
    scroll->setFrame({ 0, 100, 200, 100 });
    window->addSubview(scroll);
    scroll->setZoomScale(0.5);
    // The point is in the window's coordinates, inside the view's 100 to 200 in y. The scale is
    // multiplied: 0.5 * 1.5 = 0.75.
    EXPECT_EQ(window->pinch({ 50, 150 }, 1.5), scroll.get());
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 0.75);
    EXPECT_EQ(window->pinch({ 50, 300 }, 1.5), nullptr) << "outside it";
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 0.75);
}

TEST_F(Zooming, ASidewaysDragPansContentWiderThanTheView)
{
    auto window = make<Window>(Rect { 0, 0, 320, 480 });
    window->makeKeyAndVisible();
    window->addSubview(scroll);
    scroll->setZoomScale(1);
    scroll->setContentOffset({ 100, 0 });
    window->touchDown({ 100, 50 });
    window->touchMove({ 80, 48 });
    window->touchMove({ 40, 45 });
    window->touchUp({ 40, 45 });
    // The finger went 60 to the left and 5 up in all, so the offset grows from 100, 0 by the full
    // way, the first move included.
    EXPECT_EQ(scroll->contentOffset(), (Point { 160, 5 }));
    scroll->setZoomScale(0.25);   // narrower than the view now
    window->touchDown({ 100, 50 });
    window->touchMove({ 40, 45 });
    window->touchUp({ 40, 45 });
    // The content is 100 x 100 at this scale, so it has no room to move up or down either.
    EXPECT_EQ(scroll->contentOffset(), (Point { 0, 0 })) << "nothing to pan sideways";
}
