/*
 * Queries a window's names and geometry through Win32 and writes them as a single key=value line.
 */
#include "window_report.h"

#include <cstdio>

void print_window_report(HWND window)
{
    char class_name[64] = "", title[64] = "";
    GetClassNameA(window, class_name, sizeof class_name);
    GetWindowTextA(window, title, sizeof title);
    RECT outer = {}, client = {};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    // Client coordinates begin at 0,0, so converting that point to screen coordinates gives the
    // client area's place; GetClientRect alone yields only a size.
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    std::printf("window class=%s title=%s x=%ld y=%ld width=%ld height=%ld client_x=%ld client_y=%ld client_width=%ld "
                "client_height=%ld minimized=%d\n",
                class_name[0] ? class_name : "-",
                title[0] ? title : "-", outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
                origin.x, origin.y, client.right, client.bottom, IsIconic(window) ? 1 : 0);
    std::fflush(stdout);
}
