// pelvan-list: which warning-light units are attached, and can this user reach
// them? Lists every present HID interface whose path holds "vid_10f7", in the
// order in which pelvan-output searches them, with its device address and
// whether it opens for writing. It opens and closes units, never writes to one.
//
// Exit code 0 when at least one unit opens, 1 otherwise.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "device/device_slots.h"
#include "device/hid_platform.h"
#include "open_failure.h"

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four hex digits behind the first "pid_" of a path; -1 when there are none.
long product_id_of(const char* path)
{
    const char* digits = std::strstr(path, "pid_");
    if (digits == nullptr) return -1;
    digits += 4;
    long id = 0;
    for (int i = 0; i < 4; ++i) {
        const int value = hex_value(digits[i]);
        if (value < 0) return -1;
        id = id * 16 + value;
    }
    return id;
}

}  // namespace

int main()
{
    HidInterfaceSet* set = hid_get_present_interfaces();
    if (set == nullptr) {
        std::printf("The HID devices of this machine cannot be listed.\n");
        return 1;
    }

    // Per low byte of a product id 0x02XY: an earlier unit with it opened, so
    // pelvan-output takes that one and never reaches the later ones.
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

        const long product_id = product_id_of(path);
        const bool addressable = (product_id & ~0xFFL) == 0x200;
        char address[8] = "?";
        if (addressable) std::snprintf(address, sizeof address, "0x%03lx", product_id);

        const HidHandle handle = hid_open_path(path);
        if (handle != kNoHidHandle) {
            hid_close(handle);
            ++reachable;
            const char* note = "";
            if (!addressable)
                note = "; its product id is not of the form 0x02XY, so pelvan-output cannot address it";
            else if (address_taken[product_id & 0xFF])
                note = "; pelvan-output uses the unit with this address listed above";
            if (addressable) address_taken[product_id & 0xFF] = true;
            std::printf("unit %-5s  %s  opens for writing%s\n", address, path, note);
        } else {
            char reason[512];
            describe_open_failure(path, reason, sizeof reason);
            std::printf("unit %-5s  %s  does not open: %s\n", address, path, reason);
        }
        hid_free_interface_path(path);
    }
    hid_destroy_interface_set(set);

    if (units == 0)
        std::printf("No warning-light unit (USB vendor id 10f7) is attached.\n");
    else
        std::printf("Units that open for writing: %u of %u.\n", reachable, units);
    return reachable > 0 ? 0 : 1;
}
