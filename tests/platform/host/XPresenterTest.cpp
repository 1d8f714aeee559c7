/*
 * Runs the presenter against a real X server started for each test and compares pixels read back
 * from the window with the source picture. The fixture starts Xvfb, opens a connection, and maps a
 * window filled with a known background before the test body runs. X errors arrive asynchronously,
 * so a handler counts them and the tests look at the count after a sync. One test checks what is
 * drawn, the other that frames go out without waiting for a reply.
 */
#include "host/detail/XPresenter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// After the test framework, whose names Xlib's macros would take.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using host::detail::XPresenter;

extern char** environ;

namespace {

// A private X server for the test's windows; the display name is empty when it did not start.
class PrivateXServer {
public:
    PrivateXServer()
    {
        // The server reports its display number through this pipe.
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        std::string fd = std::to_string(fds[1]);
        // With -displayfd the server picks a free display number itself and writes it once it
        // accepts connections, so parallel runs do not collide. The vector holds a pointer into
        // fd, which therefore has to live until the spawn.
        std::vector<char const*> args { "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-ac", "-screen", "0",
                                        "640x480x24", nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The spawn call returns an error number and may leave the pid unspecified, so the pid is
        // put back to -1 for the checks on it below and in the destructor.
        if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(args.data()), environ) != 0)
            m_pid = -1;
        // Our copy of the write end is closed before reading starts; while it stayed open, a
        // server that died early would never produce an end of file.
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        pollfd p { fds[0], POLLIN, 0 };
        char c;
        // Reads byte by byte up to the newline, waiting at most 20 seconds for each: the bytes 9,
        // 9, newline give the name ":99". End of file or a timeout ends the loop too.
        while (m_pid > 0 && ::poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            m_name = ":" + number;
    }
    ~PrivateXServer()
    {
        // The guard matters because kill with -1 would signal every process the user may signal.
        // Waiting afterwards reaps the child.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    std::string const& name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

// Incremented by the X error handler, which is a plain function and cannot reach the fixture;
// SetUp zeroes it for each test.
int errors = 0;

int countError(Display*, XErrorEvent*)
{
    ++errors;
    return 0;
}

class XPresenterTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 90, kHeight = 70;
    static constexpr unsigned long kBackground = 0x203040;

    // A failed assertion here keeps the test body from running, though TearDown still runs.
    void SetUp() override
    {
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
        display = XOpenDisplay(server.name().c_str());
        ASSERT_NE(display, nullptr);
        errors = 0;
        // Xlib's default handler ends the process on a protocol error, so the counting one goes in
        // before the first window request.
        XSetErrorHandler(countError);
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0, kBackground);
        // Exposure has to be selected before the window is mapped. Otherwise the event could be
        // missed and the wait below would block.
        XSelectInput(display, window, ExposureMask);
        XMapWindow(display, window);
        XEvent e;
        XWindowEvent(display, window, ExposureMask, &e);   // mapped and cleared to the background
    }
    // The connection is closed here, before the fixture's members are destroyed and the server
    // with them. The display is null when SetUp stopped early.
    void TearDown() override
    {
        if (display)
            XCloseDisplay(display);
        XSetErrorHandler(nullptr);
    }

    PrivateXServer server;
    Display* display = nullptr;
    Window window = 0;
};

// A picture whose every pixel differs from its neighbours and from the window's background.
gfx::Surface pattern(int width, int height)
{
    gfx::Surface s({ double(width), double(height) });
    auto canvas = s.canvas();
    // At (45, 25) the colour is red 90, green 75, blue 155. Up to the 90 by 70 used here, each
    // channel stays within 0 to 255, and blue never falls below 111, so no pixel can equal the
    // background, whose blue is 64.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            canvas->fillRect({ double(x), double(y), 1, 1 }, ui::Color::rgb255(x * 2, y * 3, 200 - x));
    return s;
}

// Packs a pixel as 0xRRGGBB, the layout of kBackground and of the masked values read from the
// window.
unsigned long rgb(gfx::Pixel p) { return (unsigned long)p.red << 16 | (unsigned long)p.green << 8 | p.blue; }

TEST_F(XPresenterTest, ShowsTheRectanglesOfThePictureInPlaceAndNothingElse)
{
    auto presenter = XPresenter::make(display, window);
    ASSERT_NE(presenter, nullptr);
    // The picture is narrower than the window: a rectangle reaching past it shows only the picture's part.
    gfx::Surface picture = pattern(80, kHeight);
    // The first rectangle lies wholly inside. The second would reach x 100 and y 90 and is cut at
    // 80 and 70. The third starts at -3 with width 6, so only columns 0 to 2 show.
    std::vector<gfx::PixelRect> rects { { 5, 7, 20, 11 }, { 60, 40, 40, 50 }, { -3, 60, 6, 4 } };
    presenter->show(picture, rects);
    XSync(display, False);
    // Works out independently whether a window pixel should show the picture: it must lie within
    // the picture and in at least one rectangle.
    auto inside = [&](int x, int y) {
        if (x >= picture.pixelWidth() || y >= picture.pixelHeight())
            return false;
        for (auto const& r : rects)
            if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
                return true;
        return false;
    };
    XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            unsigned long want = inside(x, y) ? rgb(picture.pixel(x, y)) : kBackground;
            // Only the low 24 bits carry colour; the rest of a 32-bit pixel is dropped before
            // comparing.
            unsigned long got = XGetPixel(image, x, y) & 0xffffff;
            // Every mismatch is counted, but only the first five are printed, so a wholly wrong
            // image does not flood the log.
            if (got != want && ++wrong <= 5)
                ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got << " instead of " << want;
        }
    XDestroyImage(image);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(errors, 0);
}

TEST_F(XPresenterTest, AFrameNeedsNoAnswerFromTheServer)
{
    auto presenter = XPresenter::make(display, window);
    ASSERT_NE(presenter, nullptr);
    gfx::Surface picture = pattern(kWidth, kHeight);
    // This serial number is kept by the client and moves only when it reads something from the
    // server. If it is unchanged after the frames, no reply was read. The presenter is made before
    // this, so its setup may still wait for answers.
    unsigned long answered = LastKnownRequestProcessed(display);
    for (int i = 0; i < 5; ++i)
        presenter->show(picture, { { i * 10, i * 5, 30, 20 } });
    // Sent, not waited for: no answer came back in between.
    EXPECT_EQ(LastKnownRequestProcessed(display), answered);
    // NextRequest is one past the last request issued. With everything answered it starts at
    // answered + 1, so five frames of at least one request each bring it to answered + 6.
    EXPECT_GE(NextRequest(display), answered + 6);
    // And not left in the client's buffer: another connection sees the frame come without this one saying more.
    Display* other = XOpenDisplay(server.name().c_str());
    ASSERT_NE(other, nullptr);
    // The point lies in the last frame's rectangle, x 40 to 69 and y 20 to 39. The starting value
    // of got has bits above the low 24, so it cannot match by accident.
    unsigned long want = rgb(picture.pixel(45, 25)), got = ~0ul;
    // The server handles the two connections independently, so the frame may show up a little
    // later: up to 2000 tries with a millisecond between them.
    for (int i = 0; i < 2000 && got != want; ++i) {
        if (XImage* image = XGetImage(other, window, 45, 25, 1, 1, AllPlanes, ZPixmap)) {
            got = XGetPixel(image, 0, 0) & 0xffffff;
            XDestroyImage(image);
        }
        if (got != want)
            ::usleep(1000);
    }
    XCloseDisplay(other);
    EXPECT_EQ(got, want);
    EXPECT_EQ(LastKnownRequestProcessed(display), answered);
    // Only now is the first connection synchronised, which delivers any errors still on their way
    // before they are counted.
    XSync(display, False);
    EXPECT_EQ(errors, 0);
}

}
