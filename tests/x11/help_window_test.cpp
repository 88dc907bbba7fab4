// The help window of the real program under Xvfb, looked at from outside:
// how it is found, its size with and without a window manager, its picture
// pixel by pixel, repaints, closing, and the cases that open no window (no
// display, a server that never answers).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "font_fixture.h"
#include "help_picture.h"
#include "ui/help_display_x11.h"
#include "ui/help_text.h"

namespace {

constexpr int kStartMs = 30000;  // generous: the CI machine runs many suites at once, the ARM ones under an emulator

std::string first_faults(const std::vector<std::string>& faults)
{
    std::string text;
    for (size_t i = 0; i < faults.size() && i < 12; ++i) text += faults[i] + "\n";
    return text;
}

// Grabs until `ready` holds for the picture or the time is up; the last grab either way.
template <typename Ready>
Image grab_when(Display* display, Window window, Ready ready, int timeout_ms = 5000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        XSync(display, False);
        Image image = grab(display, window);
        if (ready(image) || std::chrono::steady_clock::now() >= deadline) return image;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string help_text()
{
    std::string text;
    for (const HelpLine& line : kLinuxHelpLines) text += std::string(line.text) + "\n";
    return text;
}

bool still_running(const Program& program) { return program.pid > 0 && waitpid(program.pid, nullptr, WNOHANG) == 0; }

class HelpWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(start_x_server(x)) << "Xvfb did not start"; }
    void TearDown() override
    {
        if (program.pid > 0) wait_for_exit(program, 0);
        stop_x_server(x);
    }

    // Starts the program with `arguments` and waits for its window and first paint.
    Window open_help(const std::vector<std::string>& arguments = {})
    {
        program = start_program(arguments, x.name.c_str());
        Window window = wait_for_window(x.display, kHelpTitle, kHelpClassName, kStartMs);
        if (window)
            grab_when(x.display, window, looks_painted);
        else
            ADD_FAILURE() << "no help window: " << what_became_of(program, x, kHelpTitle, kHelpClassName);
        return window;
    }

    XServer x;
    Program program;
};

class HelpWindowUnderManager : public HelpWindow {
protected:
    void SetUp() override
    {
        HelpWindow::SetUp();
        ASSERT_TRUE(start_window_manager(x)) << "openbox did not start";
    }
};

TEST_F(HelpWindow, IsFoundByTitleAndClassAt570By400)
{
    Window window = open_help();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(text_property(x.display, window, "WM_NAME"), "PELVAN_OUTPUT");
    EXPECT_EQ(text_property(x.display, window, "_NET_WM_NAME"), "PELVAN_OUTPUT");
    EXPECT_EQ(class_of(x.display, window), "PELVANOUTPUTCLASS");
    Size size = client_size(x.display, window);
    EXPECT_EQ(size.width, 570);
    EXPECT_EQ(size.height, 400);
    EXPECT_EQ(outer_window(x.display, window), window) << "nothing but the program framed it";
}

TEST_F(HelpWindow, ShowsTheThirteenLinesAndTwoFramesPixelForPixel)
{
    Window window = open_help();
    ASSERT_NE(window, 0u);
    Image picture = grab(x.display, window);
    std::vector<std::string> faults = picture_faults(picture);
    EXPECT_TRUE(faults.empty()) << first_faults(faults);
}

// Every size repaints the whole client area: the frames and lines stay at
// their points, cut where the window ends, and the rest is background.
TEST_F(HelpWindow, RepaintsEverySizeWithTheTextAtItsPoints)
{
    Window window = open_help();
    ASSERT_NE(window, 0u);
    const Size sizes[] = {{400, 265}, {300, 345}, {900, 700}, {570, 400}};
    for (Size size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        XResizeWindow(x.display, window, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height));
        Image picture = grab_when(x.display, window, [&](const Image& image) {
            return image.width == size.width && image.height == size.height && picture_faults(image).empty();
        });
        ASSERT_EQ(picture.width, size.width);
        std::vector<std::string> faults = picture_faults(picture);
        EXPECT_TRUE(faults.empty()) << first_faults(faults);
    }
}

TEST_F(HelpWindow, IgnoresKeysAndClicksAndEndsWithExitZeroWhenClosed)
{
    Window window = open_help();
    ASSERT_NE(window, 0u);
    Image before = grab(x.display, window);
    for (int type : {KeyPress, KeyRelease, ButtonPress, ButtonRelease}) {
        XEvent input{};
        input.xany.type = type;
        input.xkey.window = window;
        input.xkey.root = DefaultRootWindow(x.display);
        input.xkey.x = 200;
        input.xkey.y = 265;
        input.xkey.keycode = 9;  // Escape on Xvfb's keymap; button 1 for the clicks
        input.xkey.same_screen = True;
        XSendEvent(x.display, window, True, NoEventMask, &input);
    }
    XSync(x.display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(still_running(program));
    EXPECT_EQ(grab(x.display, window).pixels, before.pixels);

    send_delete_window(x.display, window);
    EXPECT_EQ(wait_for_exit(program, 1000), 0) << "ended with exit code 0 within a second";
}

// The X session ends under the window: the window is gone, and so is the program, with 0.
TEST_F(HelpWindow, EndsWithExitZeroWhenItsDisplayGoesAway)
{
    ASSERT_NE(open_help(), 0u);
    stop_x_server(x);
    EXPECT_EQ(wait_for_exit(program, 5000), 0);
}

TEST_F(HelpWindow, NoUsableRequestOpensIt)
{
    for (const char* tail : {"0x26a", "0x261,0x55", "/"}) {
        SCOPED_TRACE(tail);
        Window window = open_help({tail});
        ASSERT_NE(window, 0u);
        send_delete_window(x.display, window);
        EXPECT_EQ(wait_for_exit(program, 5000), 0);
    }
}

TEST_F(HelpWindow, RequestEndsWithExitOneAndNeverMapsAWindow)
{
    Window root = DefaultRootWindow(x.display);
    XSelectInput(x.display, root, SubstructureNotifyMask);
    XSync(x.display, False);
    program = start_program({"0x261"}, x.name.c_str());  // no unit is attached
    EXPECT_EQ(wait_for_exit(program, 5000), 1);
    XSync(x.display, False);
    XEvent event;
    EXPECT_FALSE(XCheckTypedWindowEvent(x.display, root, CreateNotify, &event)) << "a window was made";
    EXPECT_FALSE(XCheckTypedWindowEvent(x.display, root, MapNotify, &event)) << "a window was mapped";
}

bool shows_the_frames(const Image& client)
{
    for (const HelpFrame& frame : kHelpFrames)
        for (int x : {frame.left, frame.right})
            for (int y : {frame.top, frame.bottom})
                if (x >= client.width || y >= client.height || client.at(x, y) != kFrameGray) return false;
    return true;
}

// On a machine whose fonts cannot draw the Hangul (only Latin faces, or no
// face at all) the window still opens, with its frames, and the text goes to
// standard output as well; where a Korean face is installed, even one the
// program does not ask for by name, the window alone shows it.
TEST_F(HelpWindow, PrintsTheTextTooWhereNoInstalledFaceDrawsIt)
{
    struct Machine {
        const char* name;
        std::vector<std::string> families;
        bool printed;
    } machines[] = {
        {"only Latin faces", {"DejaVu Sans Mono", "DejaVu Sans"}, true},
        {"no face at all", {}, true},
        {"a proportional Korean face of another make", {"NanumMyeongjo", "DejaVu Sans Mono"}, false},
    };
    for (const Machine& machine : machines) {
        SCOPED_TRACE(machine.name);
        char pattern[] = "/tmp/pelvan-fonts-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        std::vector<std::string> environment = make_font_fixture(pattern, machine.families);
        ASSERT_FALSE(environment.empty()) << "a face of the machine is not installed (scripts/setup x11-tests)";
        program = start_program_file(program_under_test(), {}, x.name.c_str(), environment);
        Window window = wait_for_window(x.display, kHelpTitle, kHelpClassName, kStartMs);
        ASSERT_NE(window, 0u) << what_became_of(program, x, kHelpTitle, kHelpClassName);
        // Where the window draws the text, the picture is taken once the text
        // is all there: a face of another make may take longer to draw it than
        // the frames.
        Image picture = machine.printed ? grab_when(x.display, window, shows_the_frames)
                                        : grab_when(x.display, window, [](const Image& image) {
                                              return picture_faults(image).empty();
                                          });
        EXPECT_TRUE(shows_the_frames(picture));
        if (!machine.printed) {
            std::vector<std::string> faults = picture_faults(picture);
            EXPECT_TRUE(faults.empty()) << first_faults(faults);
        }
        send_delete_window(x.display, window);
        EXPECT_EQ(wait_for_exit(program, 5000), 0);
        EXPECT_EQ(read_output(program), machine.printed ? help_text() : "");
        std::error_code ignored;
        std::filesystem::remove_all(pattern, ignored);
    }
}

// Waits until the manager has framed the window and the client has been
// shrunk by the frame; false when that does not happen within 5 seconds.
bool wait_for_frame(Display* display, Window window, long extents[4])
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        XSync(display, False);
        Size client = client_size(display, window);
        bool fitted = frame_extents(display, window, extents) && client.width + extents[0] + extents[1] == 570 &&
                      client.height + extents[2] + extents[3] == 400;
        if (fitted) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

// Under a window manager: 570 x 400 with the frame that the manager reports,
// the picture the same inside it, and closed through the manager's own close
// request with exit code 0. Where the manager's frame window is the visible
// window, it is 570 x 400 as well (mutter's carries invisible resize borders).
void expect_framed_and_closed(const XServer& x, Program& program, Window window, bool frame_window_is_visible_size,
                              const std::string& screenshot)
{
    long extents[4] = {};
    EXPECT_TRUE(wait_for_frame(x.display, window, extents))
        << "extents " << extents[0] << ", " << extents[1] << ", " << extents[2] << ", " << extents[3];
    EXPECT_GT(extents[2], 0) << "the manager reports a title bar";
    if (frame_window_is_visible_size) {
        Size outer = outer_size(x.display, window);
        EXPECT_EQ(outer.width, 570);
        EXPECT_EQ(outer.height, 400);
    }

    Image picture = grab_when(x.display, window, looks_painted);
    std::vector<std::string> faults = picture_faults(picture);
    EXPECT_TRUE(faults.empty()) << first_faults(faults);
    EXPECT_TRUE(save_png(grab_screen_area(x.display, window), screenshot));

    EXPECT_EQ(close_through_manager(x, kHelpTitle), 0) << "wmctrl failed";
    EXPECT_EQ(wait_for_exit(program, 5000), 0);
}

// The screenshot of the window as a new user sees it is written here (or
// where PELVAN_SCREENSHOT_PATH says).
TEST_F(HelpWindowUnderManager, Is570By400WithItsFrameAndCloses)
{
    Window window = open_help();
    ASSERT_NE(window, 0u);
    const char* screenshot = std::getenv("PELVAN_SCREENSHOT_PATH");
    expect_framed_and_closed(x, program, window, true, screenshot ? screenshot : SCREENSHOT_PATH);
}

// The desktops that Debian users run: Xfce (xfwm4 on X11) and GNOME, where
// an X11 program runs through Xwayland under mutter.
class HelpWindowOnDesktop : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override { ASSERT_TRUE(start_desktop(x, GetParam())) << desktop_name(GetParam()) << " did not start"; }
    void TearDown() override
    {
        if (program.pid > 0) wait_for_exit(program, 0);
        stop_x_server(x);
    }
    XServer x;
    Program program;
};

TEST_P(HelpWindowOnDesktop, Is570By400WithItsFrameShowsTheTextAndClosesThroughTheManager)
{
    program = start_program({}, x.name.c_str());
    Window window = wait_for_window(x.display, kHelpTitle, kHelpClassName, kStartMs);
    ASSERT_NE(window, 0u) << what_became_of(program, x, kHelpTitle, kHelpClassName);
    expect_framed_and_closed(x, program, window, GetParam() != Desktop::Mutter,
                             std::string(SCREENSHOT_FOLDER "/help-window-") + desktop_name(GetParam()) + ".png");
}

INSTANTIATE_TEST_SUITE_P(Desktops, HelpWindowOnDesktop, ::testing::Values(Desktop::Xfwm4, Desktop::Mutter),
                         [](const ::testing::TestParamInfo<Desktop>& info) { return desktop_name(info.param); });

// With nowhere to show the window, a user in a terminal still reads the text.
TEST(HelpWithoutDisplay, PrintsTheThirteenLinesAndExitsZero)
{
    const std::string expected = help_text();
    for (const char* display : {static_cast<const char*>(nullptr), ":65535"}) {
        SCOPED_TRACE(display ? display : "DISPLAY unset");
        Program program = start_program({}, display);
        std::string output = read_output(program);
        EXPECT_EQ(wait_for_exit(program, 5000), 0);
        EXPECT_EQ(output, expected);
    }
}

}  // namespace

namespace {

// A TCP port for display 127.0.0.1:N that listens and never accepts: the
// kernel completes the connection, and no setup reply ever comes.
int listen_as_display(std::string& display)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    for (int number = 100; listener >= 0 && number < 200; ++number) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(6000 + number));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener, 4) == 0) {
            display = "127.0.0.1:" + std::to_string(number);
            return listener;
        }
    }
    if (listener >= 0) close(listener);
    return -1;
}

// A server that takes the connection and never answers: the help path waits
// a few seconds for the first reply, then prints the text as without a
// display. Both servers are tried at once.
TEST(HelpWithSilentServer, PrintsTheThirteenLinesAndExitsZeroAfterAFewSeconds)
{
    std::string listening;
    const int listener = listen_as_display(listening);
    ASSERT_GE(listener, 0) << "no free port for a listening display";
    XServer stopped;
    ASSERT_TRUE(start_x_server(stopped));
    kill(stopped.server, SIGSTOP);

    struct Case {
        const char* name;
        std::string display;
        Program program;
    } cases[] = {{"a socket that listens and never replies", listening, {}},
                 {"an Xvfb stopped with SIGSTOP", stopped.name, {}}};
    for (Case& c : cases) c.program = start_program({}, c.display.c_str());
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wait_for_exit(c.program, kDisplayAnswerWaitMs + 10000), 0) << "it hung";
        EXPECT_EQ(read_output(c.program), help_text());
    }
    kill(stopped.server, SIGCONT);
    stop_x_server(stopped);
    close(listener);
}

}  // namespace
