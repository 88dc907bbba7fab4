#include "unit_listing.h"

#include <cstring>

#include "common/open_failure_linux.h"
#include "device/hid_platform.h"
#include "device/unit_address.h"

namespace {

const char* in_english(const char* english) { return english; }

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
            if (unit.opens_for_writing) {
                hid_close(handle);
            } else {
                char reason[8192];
                describe_open_failure(hid_last_open_error(), path, in_english, reason, sizeof reason);
                unit.why_not = reason;
            }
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
