// list_hid: prints the path of every present HID interface, one a line, in the
// order device setup gives them, through the program's own backend. The Wine
// suite waits with it until Wine's HID bus lists the emulated units.
//
// Usage: list_hid [--wait-for COUNT TEXT SECONDS]
//   waits until COUNT paths contain TEXT (exit 0) or the time is up (exit 1).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/hid_platform.h"

namespace {

int list(const char* text, bool print)
{
    int matching = 0;
    HidInterfaceSet* set = hid_get_present_interfaces();
    if (set == nullptr) return 0;
    for (unsigned index = 0; hid_select_interface(set, index); ++index) {
        char* path = hid_get_interface_path(set);
        if (path == nullptr) continue;
        if (print) std::puts(path);
        if (text != nullptr && std::strstr(path, text) != nullptr) ++matching;
        hid_free_interface_path(path);
    }
    hid_destroy_interface_set(set);
    return matching;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 1) {
        list(nullptr, true);
        return 0;
    }
    if (argc != 5 || std::strcmp(argv[1], "--wait-for") != 0) {
        std::fputs("usage: list_hid [--wait-for COUNT TEXT SECONDS]\n", stderr);
        return 125;
    }
    const int count = std::atoi(argv[2]);
    const DWORD deadline = GetTickCount() + 1000u * static_cast<DWORD>(std::atoi(argv[4]));
    while (list(argv[3], false) < count) {
        if (static_cast<LONG>(GetTickCount() - deadline) > 0) {
            list(nullptr, true);
            return 1;
        }
        Sleep(100);
    }
    return 0;
}
