// Keeping the help window's outer size, frame and title bar included, at
// 570 x 400 under a window manager, as CreateWindowExA does on Windows: the
// client area is shrunk by the frame extents that the manager reports.
#pragma once

#include <X11/Xlib.h>

struct FrameFit {
    Atom frame_extents;               // _NET_FRAME_EXTENTS
    int client_width, client_height;  // as last configured
    int given_width, given_height;    // as this program last asked for
};

// Before the window is mapped: asks a manager that offers it for the frame
// the window will get (_NET_REQUEST_FRAME_EXTENTS), waits briefly for the
// answer and shrinks the window by it. Without a manager the window stays
// 570 x 400.
void start_frame_fit(Display* display, Window window, FrameFit& fit);

void note_client_size(FrameFit& fit, int width, int height);
bool is_frame_extents(const FrameFit& fit, Atom property);

// Shrinks the client by the window's current frame extents while it still
// has the size this program gave it; a size that the user chose is kept.
void fit_outer_size(Display* display, Window window, FrameFit& fit);
