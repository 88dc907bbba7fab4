// window_tool: finds the top-level windows of one class and title and acts on
// them from outside their process, as the desktop would. Runs under Wine.
//
// Usage: window_tool VERB CLASS TITLE [ARG...]
//   find              report every matching window
//   close             post WM_CLOSE to each (what its close box does)
//   restore           show each with SW_RESTORE
//   maximize          show each with SW_MAXIMIZE
//   resize W H        give each the outer size W x H
//   poke              post keys and mouse clicks into each one's client area
// After an action each window is repainted at once (UpdateWindow) and
// reported: "window <class> <title> <x> <y> <width> <height> <client x>
// <client y> <client width> <client height> <iconic>".
// Exit status: 0 when at least one window matched, 1 when none, 125 on usage errors.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "window_report.h"

namespace {

struct Search {
    const char* class_name;
    const char* title;
    std::vector<HWND> found;
};

BOOL CALLBACK collect(HWND window, LPARAM context)
{
    Search& search = *reinterpret_cast<Search*>(context);
    char class_name[64] = "", title[64] = "";
    GetClassNameA(window, class_name, sizeof class_name);
    GetWindowTextA(window, title, sizeof title);
    if (std::strcmp(class_name, search.class_name) == 0 && std::strcmp(title, search.title) == 0)
        search.found.push_back(window);
    return TRUE;
}

void poke(HWND window)
{
    const LPARAM point = MAKELPARAM(200, 200);
    for (WPARAM key : {WPARAM('A'), WPARAM(VK_RETURN), WPARAM(VK_ESCAPE), WPARAM(VK_SPACE), WPARAM(VK_DELETE)}) {
        PostMessageA(window, WM_KEYDOWN, key, 1);
        PostMessageA(window, WM_CHAR, key, 1);
        PostMessageA(window, WM_KEYUP, key, 0xC0000001);
    }
    for (UINT message : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_RBUTTONDOWN,
                         WM_RBUTTONUP})
        PostMessageA(window, message, 0, point);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: window_tool VERB CLASS TITLE [ARG...]\n", stderr);
        return 125;
    }
    const char* verb = argv[1];
    Search search{argv[2], argv[3], {}};
    EnumWindows(collect, reinterpret_cast<LPARAM>(&search));

    for (HWND window : search.found) {
        if (std::strcmp(verb, "close") == 0) {
            PostMessageA(window, WM_CLOSE, 0, 0);
            continue;
        }
        if (std::strcmp(verb, "restore") == 0) {
            ShowWindow(window, SW_RESTORE);
        } else if (std::strcmp(verb, "maximize") == 0) {
            ShowWindow(window, SW_MAXIMIZE);
        } else if (std::strcmp(verb, "resize") == 0 && argc == 6) {
            SetWindowPos(window, nullptr, 0, 0, std::atoi(argv[4]), std::atoi(argv[5]),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else if (std::strcmp(verb, "poke") == 0) {
            poke(window);
            Sleep(200);  // let its thread take the posted messages
        } else if (std::strcmp(verb, "find") != 0) {
            std::fprintf(stderr, "window_tool: unknown verb %s\n", verb);
            return 125;
        }
        UpdateWindow(window);
        print_window_report(window);
    }
    if (std::strcmp(verb, "close") == 0) std::printf("closed %u\n", static_cast<unsigned>(search.found.size()));
    return search.found.empty() ? 1 : 0;
}
