// One line about a top-level window, for the Wine suite's scripts.
#pragma once

#include <windows.h>

// Prints "window <class> <title> <x> <y> <width> <height> <client x> <client y>
// <client width> <client height> <iconic>" and flushes standard output.
void print_window_report(HWND window);
