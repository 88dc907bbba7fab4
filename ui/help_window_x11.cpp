// The help window on X11: one top-level window that paints the help text and
// the two frames, and a loop that runs until the window is closed.
//
// The counterparts of the Windows window: WM_CLASS for the window class, a
// background pixel for the class brush (the server erases what is exposed),
// Expose for WM_PAINT, WM_DELETE_WINDOW for WM_CLOSE. Where there is no display
// to show the window on, or its server does not answer, the text goes to
// standard output instead; where no installed face can draw it, there too.
#include "help_window_module.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xft/Xft.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "help_display_x11.h"
#include "help_font_x11.h"
#include "help_frame_extents_x11.h"
#include "help_text.h"
#include "help_text_print.h"

namespace {

constexpr char kHelpInstanceName[] = "pelvan-output";
constexpr unsigned kBackgroundColour = 0xF0F0F0;  // button face of current Windows, RGB(240, 240, 240)

struct HelpWindow {
    Display* display;
    Window window;
    GC frame_gc;
    XftDraw* draw;
    XftColor ink;
    XftFont* font;
    Atom wm_protocols, wm_delete_window;
    FrameFit fit;
};

// Xlib's default handlers print and end the program with status 1. A failed
// request leaves a mark for the creation check; a lost display takes the
// window with it, which ends the help path like a close.
bool g_x_error = false;
int note_x_error(Display*, XErrorEvent*)
{
    g_x_error = true;
    return 0;
}
int end_with_display(Display*) { std::_Exit(0); }

unsigned long pixel_of(Display* display, int screen, unsigned rgb)
{
    XColor colour{};
    colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101);
    colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101);
    colour.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
    if (!XAllocColor(display, DefaultColormap(display, screen), &colour)) return BlackPixel(display, screen);
    return colour.pixel;
}

// Each character stands in cells as a fixed-pitch Korean face draws it at a
// 12-pixel cell on Windows: a character of one byte in code page 949 (ASCII)
// is half a cell wide, every other one (Hangul) a whole cell. The face chosen
// here may advance otherwise (NanumGothicCoding: 11 pixels for Hangul), so
// every glyph is placed at its cell rather than at the face's own advance, and
// each line covers the same stretch of the window as on Windows.
constexpr int kNarrowAdvance = kHelpFontHeight / 2;
constexpr int kWideAdvance = kHelpFontHeight;
constexpr int kMaxLineCharacters = 128;

void draw_line(const HelpWindow& help, const HelpLine& line)
{
    XftCharSpec glyphs[kMaxLineCharacters];
    int count = 0;
    const FcChar8* at = reinterpret_cast<const FcChar8*>(line.text);
    int left = static_cast<int>(std::strlen(line.text));
    // The point is the top-left of the text; Xft places the baseline.
    const short baseline = static_cast<short>(line.y + help.font->ascent);
    int x = line.x;
    FcChar32 character;
    for (int used; count < kMaxLineCharacters && left > 0 && (used = FcUtf8ToUcs4(at, &character, left)) > 0;) {
        glyphs[count++] = {character, static_cast<short>(x), baseline};
        x += character < 0x80 ? kNarrowAdvance : kWideAdvance;
        at += used;
        left -= used;
    }
    XftDrawCharSpec(help.draw, &help.ink, help.font, glyphs, count);
}

void draw_lines(const HelpWindow& help, int first, int end)
{
    if (!help.font) return;
    for (int i = first; i < end; ++i) draw_line(help, kLinuxHelpLines[i]);
}

// Four filled 1-pixel strips: every border pixel, corners included, and
// nothing else, whatever the server's line algorithm.
void draw_frames(const HelpWindow& help)
{
    for (const HelpFrame& frame : kHelpFrames) {
        unsigned width = static_cast<unsigned>(frame.right - frame.left + 1);
        unsigned height = static_cast<unsigned>(frame.bottom - frame.top + 1);
        XFillRectangle(help.display, help.window, help.frame_gc, frame.left, frame.top, width, 1);
        XFillRectangle(help.display, help.window, help.frame_gc, frame.left, frame.bottom, width, 1);
        XFillRectangle(help.display, help.window, help.frame_gc, frame.left, frame.top, 1, height);
        XFillRectangle(help.display, help.window, help.frame_gc, frame.right, frame.top, 1, height);
    }
}

// Paints only inside `damaged`, which the server has just erased to the
// background: drawing anti-aliased text twice over itself would darken it.
void paint(const HelpWindow& help, Region damaged)
{
    XSetRegion(help.display, help.frame_gc, damaged);
    XftDrawSetClip(help.draw, damaged);
    draw_lines(help, 0, kLinesBeforeFrames);
    draw_frames(help);
    draw_lines(help, kLinesBeforeFrames, kHelpLineCount);
    XFlush(help.display);
}

void add_exposed(Region damaged, const XExposeEvent& expose)
{
    XRectangle area{static_cast<short>(expose.x), static_cast<short>(expose.y),
                    static_cast<unsigned short>(expose.width), static_cast<unsigned short>(expose.height)};
    XUnionRectWithRegion(&area, damaged, damaged);
}

void set_names(Display* display, Window window)
{
    XClassHint class_hint{const_cast<char*>(kHelpInstanceName), const_cast<char*>(kHelpClassName)};
    XSetClassHint(display, window, &class_hint);
    XStoreName(display, window, kHelpTitle);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kHelpTitle), static_cast<int>(std::strlen(kHelpTitle)));
}

// Makes the window and everything a paint needs; false when the server refused any of it.
bool create_help_window(HelpWindow& help)
{
    Display* display = help.display;
    int screen = DefaultScreen(display);

    XSetWindowAttributes attributes{};
    attributes.background_pixel = pixel_of(display, screen, kBackgroundColour);
    attributes.bit_gravity = ForgetGravity;  // a resize exposes, and so repaints, the whole client area
    attributes.event_mask = ExposureMask | StructureNotifyMask | PropertyChangeMask;
    help.window = XCreateWindow(display, RootWindow(display, screen), 0, 0, kHelpWindowWidth, kHelpWindowHeight, 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWBackPixel | CWBitGravity | CWEventMask, &attributes);
    set_names(display, help.window);

    // The size is the program's wish and the position is left to the window manager.
    XSizeHints size{};
    size.flags = PSize;
    size.width = kHelpWindowWidth;
    size.height = kHelpWindowHeight;
    XSetWMNormalHints(display, help.window, &size);
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(display, help.window, &hints);

    help.wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    help.wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, help.window, &help.wm_delete_window, 1);

    XGCValues frame_values{};
    frame_values.foreground = pixel_of(display, screen, kFrameColour);
    help.frame_gc = XCreateGC(display, help.window, GCForeground, &frame_values);
    help.draw = XftDrawCreate(display, help.window, DefaultVisual(display, screen), DefaultColormap(display, screen));
    XRenderColor black{0, 0, 0, 0xFFFF};
    XftColorAllocValue(display, DefaultVisual(display, screen), DefaultColormap(display, screen), &black, &help.ink);
    help.font = open_help_font(display, screen);

    XSync(display, False);
    return !g_x_error && help.draw;
}

void release_help_window(HelpWindow& help, bool window_gone)
{
    int screen = DefaultScreen(help.display);
    if (help.draw) XftDrawDestroy(help.draw);
    XftColorFree(help.display, DefaultVisual(help.display, screen), DefaultColormap(help.display, screen), &help.ink);
    XFreeGC(help.display, help.frame_gc);
    if (!window_gone) XDestroyWindow(help.display, help.window);
    // The display stays open: the help font lives on it until the program ends.
    XSync(help.display, False);
}

// Runs until the window is closed (or destroyed by someone else).
void run_loop(HelpWindow& help)
{
    bool window_gone = false;
    for (;;) {
        XEvent event;
        XNextEvent(help.display, &event);
        if (event.type == Expose) {
            // Every exposure that is already queued is painted in one go.
            Region damaged = XCreateRegion();
            add_exposed(damaged, event.xexpose);
            while (XCheckTypedWindowEvent(help.display, help.window, Expose, &event)) add_exposed(damaged, event.xexpose);
            paint(help, damaged);
            XDestroyRegion(damaged);
        } else if (event.type == ConfigureNotify) {
            note_client_size(help.fit, event.xconfigure.width, event.xconfigure.height);
        } else if (event.type == PropertyNotify) {
            if (event.xproperty.state == PropertyNewValue && is_frame_extents(help.fit, event.xproperty.atom))
                fit_outer_size(help.display, help.window, help.fit);
        } else if (event.type == ClientMessage) {
            if (event.xclient.message_type == help.wm_protocols &&
                static_cast<Atom>(event.xclient.data.l[0]) == help.wm_delete_window)
                break;
        } else if (event.type == DestroyNotify && event.xdestroywindow.window == help.window) {
            window_gone = true;
            break;
        }
    }
    release_help_window(help, window_gone);
}

}  // namespace

// X11 has no instance handle, and the Linux entry always asks for the default
// show state, which a plain map gives.
extern "C" __attribute__((visibility("default"))) int run_x11_help_window()
{
    Display* display = open_display_within(kDisplayAnswerWaitMs);
    if (!display) {
        print_help_text();
        return 0;
    }
    XSetErrorHandler(note_x_error);
    XSetIOErrorHandler(end_with_display);

    HelpWindow help{};
    help.display = display;
    if (!create_help_window(help)) {
        print_help_text();
        return 0;
    }
    // Where the window cannot draw the text, the user still reads it.
    if (!draws_help_text(display, help.font)) print_help_text();
    start_frame_fit(display, help.window, help.fit);
    XMapWindow(display, help.window);
    run_loop(help);
    return 0;
}
