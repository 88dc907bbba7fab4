#include "unit_listing.h"

#include <cerrno>
#include <cstring>

#include "device/hid_linux_path.h"
#include "device/hid_platform.h"
#include "device/unit_address.h"

namespace {

// Why the interface at `path` did not open, from the errno the backend kept.
std::string open_error_text(unsigned long error, const char* path)
{
    char node[4096];
    if (!node_of_interface_path(path, node, sizeof node)) return "the interface path is too long to name a device node";
    const std::string at(node);
    switch (error) {
    case EACCES:
    case EPERM:
        return "permission denied: this user may not write to " + at +
               " (install the udev rule 70-pelvan-output.rules, then plug the unit in again)";
    case ENOENT:
        return "no such device node: " + at + " is missing (unplugged just now, or /dev not run by udev)";
    case EBUSY:
        return "busy: another program holds " + at;
    case ENODEV:
    case ENXIO:
        return "no device behind the node " + at + ": the unit was unplugged or does not answer";
    }
    return at + ": " + std::strerror(static_cast<int>(error));
}

}  // namespace

UnitListing list_units()
{
    UnitListing listing{};
    HidInterfaceSet* set = hid_get_present_interfaces();
    if (set == nullptr) return listing;
    listing.listed = true;

    // Per slot: an earlier unit with its address opened, so requests reach
    // that one and never the later ones.
    bool address_taken[256] = {};
    for (unsigned index = 0; hid_select_interface(set, index); ++index) {
        char* path = hid_get_interface_path(set);
        if (path == nullptr) continue;
        if (std::strstr(path, kUnitVendorText) != nullptr) {
            UnitFacts unit;
            unit.path = path;
            unit.address = address_of_interface_path(path);
            unit.takes_reset = unit.address >= 0 && in_reset_range(unit.address);
            unit.takes_output = unit.address >= 0 && takes_frames(unit.address);
            const HidHandle handle = hid_open_path(path);
            unit.opens_for_writing = handle != kNoHidHandle;
            if (unit.opens_for_writing)
                hid_close(handle);
            else
                unit.why_not = open_error_text(hid_last_open_error(), path);
            unit.reached = false;
            if (unit.opens_for_writing && unit.address >= 0) {
                unit.reached = unit.takes_output && !address_taken[slot_of(unit.address)];
                address_taken[slot_of(unit.address)] = true;
            }
            listing.units.push_back(unit);
        }
        hid_free_interface_path(path);
    }
    hid_destroy_interface_set(set);
    return listing;
}
