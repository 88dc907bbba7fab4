// pelvan-list: which warning-light units are attached, and can this user reach
// them? Lists every present HID interface whose path holds "vid_10f7", in the
// order in which pelvan-output searches them, with its device address and
// whether it opens for writing. It opens and closes units, never writes to one.
//
// The listing goes to standard output; what stops it, to standard error; both
// in the user's language (lister_text.h).
// Exit code 0 when at least one unit opens, 1 otherwise.
#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "device/hid_platform.h"
#include "device/unit_address.h"
#include "lister_text.h"
#ifndef _WIN32
#include "device/hid_linux_path.h"
#endif

namespace {

// Prints why the interface at `path` did not open, in plain words, from the
// error that the backend kept (errno on Linux, the last error on Windows).
void print_open_error(unsigned long error, const char* path)
{
#ifdef _WIN32
    (void)path;
    switch (error) {
    case ERROR_ACCESS_DENIED:
        print_text(_("access denied (error 5): Windows or another program keeps this interface to itself"));
        return;
    case ERROR_SHARING_VIOLATION:
        print_text(_("busy (error 32): another program has the unit open and does not share it"));
        return;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
        print_text(_("the unit is gone (error %lu): it was unplugged just now"), error);
        return;
    }
    char message[1024];
    if (!system_error_text(error, message, sizeof message))
        std::snprintf(message, sizeof message, "%s", _("the open failed"));
    print_text(_("%s (error %lu)"), message, error);
#else
    char node[4096];
    if (!node_of_interface_path(path, node, sizeof node)) {
        print_text(_("the interface path is too long to name a device node"));
        return;
    }
    switch (error) {
    case EACCES:
    case EPERM:
        print_text(_("permission denied: this user may not write to %s. Install the udev rule "
                      "70-pelvan-output.rules, then plug the unit in again (see man pelvan-list)"),
                   node);
        return;
    case ENOENT:
        print_text(_("no such device node: %s is missing (unplugged just now, or /dev not run by udev)"), node);
        return;
    case EBUSY:
        print_text(_("busy: another program holds %s"), node);
        return;
    case ENODEV:
    case ENXIO:
        print_text(_("no device behind the node %s: the unit was unplugged or does not answer"), node);
        return;
    }
    print_text("%s: %s", node, std::strerror(static_cast<int>(error)));
#endif
}

}  // namespace

int main()
{
    start_lister_text();
    HidInterfaceSet* set = hid_get_present_interfaces();
    if (set == nullptr) {
        print_error(_("pelvan-list: the HID devices of this machine cannot be listed.\n"));
        return 1;
    }

    // Per slot: an earlier unit with its address opened, so pelvan-output takes
    // that one and never reaches the later ones.
    bool address_taken[256] = {};
    unsigned units = 0, reachable = 0;
    for (unsigned index = 0; hid_select_interface(set, index); ++index) {
        char* path = hid_get_interface_path(set);
        if (path == nullptr) continue;
        if (std::strstr(path, kUnitVendorText) == nullptr) {
            hid_free_interface_path(path);
            continue;
        }
        ++units;

        const std::int32_t unit_address = address_of_interface_path(path);
        const bool addressable = unit_address >= 0;
        char address[8] = "?";
        if (addressable) std::snprintf(address, sizeof address, "0x%03x", static_cast<unsigned>(unit_address));

        const HidHandle handle = hid_open_path(path);
        if (handle != kNoHidHandle) {
            hid_close(handle);
            ++reachable;
            const char* note = "";
            if (!addressable)
                note = _("; its product id is not of the form 0x02XY, so pelvan-output cannot address it");
            else if (address_taken[slot_of(unit_address)])
                note = _("; pelvan-output uses the unit with this address listed above");
            if (addressable) address_taken[slot_of(unit_address)] = true;
            print_text(_("unit %-5s  %s  opens for writing%s\n"), address, path, note);
        } else {
            print_text(_("unit %-5s  %s  does not open: "), address, path);
            print_open_error(hid_last_open_error(), path);
            print_text("\n");
        }
        hid_free_interface_path(path);
    }
    hid_destroy_interface_set(set);

    if (units == 0)
        print_text(_("No warning-light unit (USB vendor id 10f7) is attached.\n"));
    else
        print_text(_("Units that open for writing: %u of %u.\n"), reachable, units);
    return reachable > 0 ? 0 : 1;
}
