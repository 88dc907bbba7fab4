/*
 * Fits the client area into the fixed outer size by subtracting the frame's four extents.
 * start_frame_fit records the starting size, sends the request to the root window and waits for
 * the property to change on the help window; the event loop calls fit_outer_size again whenever
 * the extents get a new value. FrameFit carries the state between these calls, so start_frame_fit
 * must come first: it fills in the atom and both sizes.
 */
#include "help_frame_extents_x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/time.h>

#include "help_text.h"

namespace {

constexpr int kFrameAnswerWaitMs = 500;  // a manager that offers the request answers at once

bool manager_offers(Display* display, Atom feature)
{
    Atom type;
    int format;
    unsigned long count, left;
    unsigned char* data = nullptr;
    Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    // The length counts 32-bit units, so at most the first 4096 atoms are searched. An absent
    // property still returns Success, but with null data.
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM, &type, &format,
                           &count, &left, &data) != Success || !data)
        return false;
    bool offered = false;
    if (type == XA_ATOM && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !offered; ++i) offered = atoms[i] == feature;
    }
    XFree(data);
    return offered;
}

// left, right, top, bottom
bool read_frame_extents(Display* display, Window window, Atom frame_extents, long extents[4])
{
    Atom type;
    int format;
    unsigned long count, left;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, frame_extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &left,
                           &data) != Success || !data)
        return false;
    bool complete = type == XA_CARDINAL && format == 32 && count == 4;
    // Xlib delivers format 32 data as longs, even where a long has 64 bits. The caller's array
    // stays untouched unless all four values came.
    if (complete)
        for (int i = 0; i < 4; ++i) extents[i] = reinterpret_cast<const long*>(data)[i];
    XFree(data);
    return complete;
}

long now_ms()
{
    timeval now;
    gettimeofday(&now, nullptr);
    return now.tv_sec * 1000L + now.tv_usec / 1000;
}

struct PropertyWanted {
    Window window;
    Atom property;
};

Bool is_wanted_property(Display*, XEvent* event, XPointer wanted_pointer)
{
    const PropertyWanted* wanted = reinterpret_cast<const PropertyWanted*>(wanted_pointer);
    return event->type == PropertyNotify && event->xproperty.window == wanted->window &&
           event->xproperty.atom == wanted->property;
}

// Other events stay queued for the loop.
bool wait_for_property(Display* display, Window window, Atom property, int timeout_ms)
{
    PropertyWanted wanted{window, property};
    long deadline = now_ms() + timeout_ms;
    XFlush(display);
    for (;;) {
        XEvent event;
        // Tried before the deadline test, so an answer that arrived during the last poll still
        // counts.
        if (XCheckIfEvent(display, &event, is_wanted_property, reinterpret_cast<XPointer>(&wanted))) return true;
        // Recomputed each round: unrelated events or an interrupted poll do not prolong the wait.
        long left = deadline - now_ms();
        if (left <= 0) return false;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        if (poll(&connection, 1, static_cast<int>(left)) > 0) XEventsQueued(display, QueuedAfterReading);
    }
}

}  // namespace

void start_frame_fit(Display* display, Window window, FrameFit& fit)
{
    fit.frame_extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    fit.client_width = fit.given_width = kHelpWindowWidth;
    fit.client_height = fit.given_height = kHelpWindowHeight;

    Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    if (!manager_offers(display, request)) return;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = request;
    message.xclient.format = 32;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &message);
    // The window must already select PropertyChangeMask, or the answer goes unnoticed. After a
    // timeout the size stays, and a later PropertyNotify can still fit it.
    if (wait_for_property(display, window, fit.frame_extents, kFrameAnswerWaitMs))
        fit_outer_size(display, window, fit);
}

void note_client_size(FrameFit& fit, int width, int height)
{
    fit.client_width = width;
    fit.client_height = height;
}

bool is_frame_extents(const FrameFit& fit, Atom property) { return property == fit.frame_extents; }

void fit_outer_size(Display* display, Window window, FrameFit& fit)
{
    if (fit.client_width != fit.given_width || fit.client_height != fit.given_height) return;
    long extents[4];
    if (!read_frame_extents(display, window, fit.frame_extents, extents)) return;
    // Computed from the outer size, not the current client, so repeated calls do not shrink the
    // window further. Extents 1, 1, 30, 1 give 568 x 369.
    long width = kHelpWindowWidth - extents[0] - extents[1];
    long height = kHelpWindowHeight - extents[2] - extents[3];
    if (width < 1 || height < 1) return;
    if (width == fit.given_width && height == fit.given_height) return;
    // Both pairs change together: extents that arrive before the ConfigureNotify for this resize
    // are then not mistaken for a user's resize.
    fit.given_width = fit.client_width = static_cast<int>(width);
    fit.given_height = fit.client_height = static_cast<int>(height);
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSizeHints size{};
    size.flags = PSize;
    size.width = fit.given_width;
    size.height = fit.given_height;
    XSetWMNormalHints(display, window, &size);
}
