// What the help-window tests run on: a private Xvfb (and, where asked, a
// window manager on it), the real program started as a user would start it,
// and the X requests that look at its window from outside.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <string>
#include <vector>

// An Xvfb of its own on a free display number (or a desktop's own X server),
// with one connection to it.
struct XServer {
    pid_t server = 0;
    pid_t manager = 0;       // the manager's process group
    std::string name;        // ":N"
    std::string runtime_dir;  // a desktop's private XDG_RUNTIME_DIR
    Display* display = nullptr;
};

bool start_x_server(XServer& x);
// Starts openbox on the server and waits until it manages windows.
bool start_window_manager(XServer& x);
// Ends the manager (with what it started), the connection and the server.
void stop_x_server(XServer& x);

// The desktops that the window is shown under: openbox and Xfce's xfwm4 on
// Xvfb, and GNOME's mutter, headless, with the Xwayland that it starts.
enum class Desktop { Openbox, Xfwm4, Mutter };
const char* desktop_name(Desktop desktop);
// Starts the desktop's server and manager and waits until it manages windows.
bool start_desktop(XServer& x, Desktop desktop);

// The program under test, with its standard output in a pipe.
struct Program {
    pid_t pid = 0;
    int output = -1;
};

// Starts the program with `arguments`; `display` is its DISPLAY, or unset when null.
Program start_program(const std::vector<std::string>& arguments, const char* display);
// The same for the program file at `path` (a copy of the one under test),
// with `environment` ("NAME=value") set on top of this one's.
Program start_program_file(const std::string& path, const std::vector<std::string>& arguments, const char* display,
                           const std::vector<std::string>& environment = {});
// A helper of the tests (built with them, or a tool of this machine): started
// as it is, never under the emulator of the program under test.
Program start_test_helper(const std::vector<std::string>& command, const char* display,
                          const std::vector<std::string>& environment);
// Asks the manager to close the window titled `title`, as its close button
// does (wmctrl -c, a _NET_CLOSE_WINDOW request); wmctrl's exit code.
int close_through_manager(const XServer& x, const char* title);
// The program under test, and the help-window module beside it.
const char* program_under_test();
const char* help_module_under_test();
// The exit code once the program has ended within `timeout_ms`; -1 when it
// is still running then (it is killed) or did not end normally.
int wait_for_exit(Program& program, int timeout_ms);
std::string read_output(Program& program);  // until the program closes it
// Why no window came, for a failure message: whether the program still ran
// (it is killed then) or how it ended, what it printed, where a window of
// this title and class is in the tree, if anywhere, and whether the
// server's window manager still runs.
std::string what_became_of(Program& program, const XServer& x, const char* title, const char* window_class);

// The top-level window whose WM_NAME and WM_CLASS class are these, once it is viewable; 0 when none within the time.
Window wait_for_window(Display* display, const char* title, const char* window_class, int timeout_ms);
std::string text_property(Display* display, Window window, const char* property);  // any 8-bit format
std::string class_of(Display* display, Window window);

struct Size {
    int width, height;
};
Size client_size(Display* display, Window window);
// The window that the manager made around it, or the window itself without one.
Window outer_window(Display* display, Window window);
Size outer_size(Display* display, Window window);
// left, right, top, bottom; false when the property is not set.
bool frame_extents(Display* display, Window window, long extents[4]);

void send_delete_window(Display* display, Window window);

// RGB pixels of a window, row by row, as 0xRRGGBB.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned> pixels;
    unsigned at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
Image grab(Display* display, Window window);
// The part of the screen that `window` covers, as it is shown, decorations included.
Image grab_screen_area(Display* display, Window window);
bool save_png(const Image& image, const std::string& path);
// Any PNG, as RGB pixels; false when it cannot be read.
bool load_png(const std::string& path, Image& image);
