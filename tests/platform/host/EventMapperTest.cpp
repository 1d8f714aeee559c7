/*
 * Builds SDL events by hand, passes them to an EventMapper together with a window, and looks at
 * what changed in the views, the application state, the screen or the fixture's counters. The
 * fixture's window is 200 by 200 points at scale 2, so pointer positions in the events run to 400
 * pixels. The run loop and the application are shared by the whole process and are reset before
 * each test. SDL's modifier state and the device model are shared too, so the tests that change
 * them put them back at their end.
 */
#include "host/detail/EventMapper.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"
#include "ui/Window.h"

using host::detail::EventMapper;

namespace {

constexpr double kScale = 2;   // window pixels a point

// Motion ignores the button argument and reports the left button as held, so it stands for a drag
// and not for a hovering pointer. Fields that are not set stay zero.
SDL_Event mouse(Uint32 type, int px, int py, Uint8 button = SDL_BUTTON_LEFT)
{
    SDL_Event e {};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = px;
        e.motion.y = py;
        e.motion.state = SDL_BUTTON_LMASK;
    } else {
        e.button.button = button;
        e.button.x = px;
        e.button.y = py;
    }
    return e;
}

SDL_Event windowEvent(Uint8 event)
{
    SDL_Event e {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    return e;
}

class EventMapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::RunLoop::resetMainForTesting(true);
        ui::Application::resetForTesting();
        window = std::make_shared<ui::Window>(ui::Rect { 0, 0, 200, 200 });
        button = ui::make<ui::Button>(ui::Rect { 10, 10, 40, 40 });
        button->addTarget(this, [this](ui::Control&) { ++taps; }, ui::TouchUpInside);
        slider = ui::make<ui::Slider>(ui::Rect { 0, 100, 200, 30 });
        window->addSubview(button);
        window->addSubview(slider);
        window->layoutTree();
    }

    // Press and release fall on the same pixel with the same button, which makes the pair a tap
    // when that button counts as a touch.
    void click(int px, int py, Uint8 b = SDL_BUTTON_LEFT)
    {
        mapper.handle(mouse(SDL_MOUSEBUTTONDOWN, px, py, b), window.get());
        mapper.handle(mouse(SDL_MOUSEBUTTONUP, px, py, b), window.get());
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::Button> button;
    std::shared_ptr<ui::Slider> slider;
    int taps = 0;
    int quits = 0;
    std::vector<std::string> opened;
    // Declared after the counter and the list its callbacks write to, so it is built after them
    // and destroyed before them. The last callback is left empty, as no test here needs it.
    EventMapper mapper { kScale, { [this] { ++quits; }, [this](std::string const& p) { opened.push_back(p); }, {} } };
};

}

TEST_F(EventMapperTest, AClickOnAButtonFiresItsActionInPoints)
{
    click(60, 60);   // (30, 30) in points: inside the button
    EXPECT_EQ(taps, 1);
    click(150, 150);   // (75, 75): outside, although inside the button's frame in pixels
    EXPECT_EQ(taps, 1);
    click(60, 60, SDL_BUTTON_RIGHT);
    EXPECT_EQ(taps, 1) << "a right click is no touch";
    // The right press just before must not have begun a touch, or this lone left release would end
    // it as a tap.
    mapper.handle(mouse(SDL_MOUSEBUTTONUP, 60, 60), window.get());
    EXPECT_EQ(taps, 1) << "a release without a press is no tap";
}

TEST_F(EventMapperTest, ReleasingFarFromTheButtonSendsNoTap)
{
    mapper.handle(mouse(SDL_MOUSEBUTTONDOWN, 60, 60), window.get());
    // Pixel 380 is point 190, far beyond the button's edge at 50 and below the slider, which ends
    // at 130. The press began inside the button, so only the place of the release decides.
    mapper.handle(mouse(SDL_MOUSEMOTION, 380, 380), window.get());
    mapper.handle(mouse(SDL_MOUSEBUTTONUP, 380, 380), window.get());
    EXPECT_EQ(taps, 0);
}

TEST_F(EventMapperTest, ADragMovesASlider)
{
    // Converting to nullptr gives window points; multiplied by the scale they become the pixels
    // that the events carry.
    ui::Rect thumb = slider->convertRect(slider->thumbRect(), nullptr);
    float before = slider->value();
    int x = static_cast<int>(thumb.midX() * kScale), y = static_cast<int>(thumb.midY() * kScale);
    mapper.handle(mouse(SDL_MOUSEBUTTONDOWN, x, y), window.get());
    // Ten steps of 40 pixels make 400 pixels, or 200 points: the slider's whole width. Starting
    // from the thumb's middle, the drag ends beyond the right edge, so the value must stop at the
    // maximum.
    for (int step = 1; step <= 10; ++step)
        mapper.handle(mouse(SDL_MOUSEMOTION, x + step * 40, y), window.get());
    mapper.handle(mouse(SDL_MOUSEBUTTONUP, x + 400, y), window.get());
    EXPECT_FLOAT_EQ(before, 0);
    EXPECT_FLOAT_EQ(slider->value(), slider->maximumValue());
}

TEST_F(EventMapperTest, TextAndKeysGoToTheFirstResponder)
{
    auto field = ui::make<ui::TextField>(ui::Rect { 10, 150, 150, 30 });
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    SDL_Event text {};
    text.type = SDL_TEXTINPUT;
    // The é takes two bytes in UTF-8. The backspace has to remove both, leaving the space as the
    // last character, and not cut the letter in half.
    std::strcpy(text.text.text, "Lecture é");
    mapper.handle(text, window.get());
    SDL_Event back {};
    back.type = SDL_KEYDOWN;
    back.key.keysym.sym = SDLK_BACKSPACE;
    mapper.handle(back, window.get());
    EXPECT_EQ(field->text(), "Lecture ");
}

TEST_F(EventMapperTest, TheWheelScrollsTheScrollViewUnderThePointer)
{
    // Added after the button and the slider, so it lies above the button. The pointer at pixel 100
    // is point 50, inside its height of 100, and the content of 1000 leaves 900 points to scroll.
    auto scroll = ui::make<ui::ScrollView>(ui::Rect { 0, 0, 200, 100 });
    scroll->setContentSize({ 200, 1000 });
    window->addSubview(scroll);
    SDL_Event wheel {};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;   // two notches down
    wheel.wheel.mouseX = 100;
    wheel.wheel.mouseY = 100;
    mapper.handle(wheel, window.get());
    EXPECT_GT(scroll->contentOffset().y, 0);
}

namespace {

class ZoomsItsPicture : public ui::ScrollViewDelegate {
public:
    // Hands out a plain pointer; the shared pointer below keeps the picture alive while the
    // delegate exists.
    ui::View* viewForZoomingInScrollView(ui::ScrollView&) override { return picture.get(); }
    std::shared_ptr<ui::View> picture = ui::make<ui::View>(ui::Rect { 0, 0, 400, 400 });
};

}

TEST_F(EventMapperTest, CtrlWithTheWheelPinchesInstead)
{
    auto scroll = ui::make<ui::ScrollView>(ui::Rect { 0, 0, 200, 100 });
    ZoomsItsPicture zoom;
    scroll->addSubview(zoom.picture);
    scroll->setContentSize({ 400, 400 });
    scroll->setDelegate(&zoom);
    // The minimum is lowered before the scale goes to 0.5, so that the starting scale lies within
    // the limits.
    scroll->setMinimumZoomScale(0.25);
    scroll->setZoomScale(0.5);
    window->addSubview(scroll);
    SDL_Event wheel {};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.mouseX = 100;
    wheel.wheel.mouseY = 100;
    // The picture's point under the pointer (100, 100 pixels make 50, 50 points).
    auto underPointer = [&] { return zoom.picture->convertPointFrom({ 50, 50 }, nullptr); };
    ui::Point const before = underPointer();
    // An SDL wheel event has no field for modifier keys, so Ctrl has to be set in SDL's own
    // keyboard state.
    SDL_SetModState(KMOD_LCTRL);
    wheel.wheel.y = 2;   // two notches up: in
    mapper.handle(wheel, window.get());
    // Each notch up multiplies the scale by 1.1: 0.5 becomes 0.55, then 0.605. The single notch
    // down divides by 1.1 and brings it back to 0.55.
    EXPECT_NEAR(scroll->zoomScale(), 0.5 * 1.1 * 1.1, 1e-9);
    wheel.wheel.y = -1;
    mapper.handle(wheel, window.get());
    EXPECT_NEAR(scroll->zoomScale(), 0.5 * 1.1, 1e-9);
    EXPECT_NEAR(underPointer().x, before.x, 1e-6) << "the pinch stays over the same place";
    EXPECT_NEAR(underPointer().y, before.y, 1e-6);
    SDL_SetModState(KMOD_NONE);
    // At scale 0.55 the picture is 220 points high in a view of 100, so there is still room to
    // scroll down.
    double const y = scroll->contentOffset().y;
    wheel.wheel.y = -1;
    mapper.handle(wheel, window.get());
    EXPECT_NEAR(scroll->zoomScale(), 0.5 * 1.1, 1e-9) << "without Ctrl the wheel scrolls";
    EXPECT_GT(scroll->contentOffset().y, y);
}

TEST_F(EventMapperTest, FocusAndMinimisingDriveTheLifeCycle)
{
    auto& app = ui::Application::shared();
    app.launch();
    using S = ui::ApplicationState;
    struct Step {
        Uint8 event;
        S state;
    };
    // The order matters, since each state follows from the one before. Losing focus while
    // minimised must leave the application in the background and not lift it to inactive, and
    // restoring gives only inactive until focus returns.
    for (auto const& [event, state] : std::vector<Step> {
             { SDL_WINDOWEVENT_FOCUS_GAINED, S::Active },
             { SDL_WINDOWEVENT_FOCUS_LOST, S::Inactive },
             { SDL_WINDOWEVENT_FOCUS_GAINED, S::Active },
             { SDL_WINDOWEVENT_MINIMIZED, S::Background },
             { SDL_WINDOWEVENT_FOCUS_LOST, S::Background },
             { SDL_WINDOWEVENT_RESTORED, S::Inactive },
             { SDL_WINDOWEVENT_FOCUS_GAINED, S::Active },
         }) {
        // Cast because a Uint8 would be printed as a character.
        SCOPED_TRACE(static_cast<int>(event));
        mapper.handle(windowEvent(event), window.get());
        EXPECT_EQ(app.applicationState(), state);
    }
}

TEST_F(EventMapperTest, CloseQuitsAndDroppedFilesAreOpened)
{
    mapper.handle(windowEvent(SDL_WINDOWEVENT_CLOSE), window.get());
    EXPECT_EQ(quits, 1);
    SDL_Event drop {};
    drop.type = SDL_DROPFILE;
    // SDL leaves it to the receiver of a drop event to free the name with SDL_free, so it has to
    // come from SDL's allocator and cannot be a literal.
    drop.drop.file = SDL_strdup("/home/someone/talk one.mp3");
    mapper.handle(drop, window.get());
    EXPECT_EQ(opened, std::vector<std::string> { "/home/someone/talk one.mp3" });
}

TEST_F(EventMapperTest, CtrlRTurnsTheDeviceAndPlainRDoesNot)
{
    ui::Device::configure(ui::DeviceModel::Phone375x667);
    SDL_Event key {};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_r;
    mapper.handle(key, window.get());
    EXPECT_FALSE(ui::Screen::main().isLandscape());
    key.key.keysym.mod = KMOD_LCTRL;
    mapper.handle(key, window.get());
    EXPECT_TRUE(ui::Screen::main().isLandscape());
    EXPECT_EQ(ui::Screen::main().bounds().size, (ui::Size { 667, 375 }));
    // The same key event again turns the screen back: the shortcut toggles.
    mapper.handle(key, window.get());
    EXPECT_FALSE(ui::Screen::main().isLandscape());
    ui::Device::configure(ui::DeviceModel::Phone375x667);
}
