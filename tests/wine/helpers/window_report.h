// One line about a top-level window, for the Wine suite's scripts.
#pragma once

#include <windows.h>

// Prints "window class=C title=T x=X y=Y width=W height=H client_x=X
// client_y=Y client_width=W client_height=H minimized=0|1" (the outer
// rectangle, then the client area's origin on the screen and its size) and
// flushes standard output.
void print_window_report(HWND window);
