/*
 * Enumerates the present HID interfaces and works out which of them a request for an address would
 * get. walk_present_units runs on walk_present_interfaces, handing its state through the context
 * pointer to visit_interface, which filters by vendor, tries an open and reports the result.
 */
#include "unit_walk.h"

#include <cstring>

#include "hid_platform.h"
#include "unit_address.h"

bool path_names_unit(const char* path, std::int32_t address)
{
    char product_pattern[kProductPatternSize];
    form_product_pattern(address, product_pattern);
    return std::strstr(path, kUnitVendorText) != nullptr && std::strstr(path, product_pattern) != nullptr;
}

std::int32_t address_of_interface_path(const char* path)
{
    // The pattern depends on the low byte alone, so these 256 addresses cover every pattern; the
    // lowest match wins.
    for (std::int32_t address = 0x200; address <= 0x2FF; ++address)
        if (path_names_unit(path, address)) return address;
    return -1;
}

bool walk_present_interfaces(InterfaceVisit visit, void* context)
{
    HidInterfaceSet* set = hid_get_present_interfaces();
    if (set == nullptr) return false;
    bool done = false;
    for (unsigned index = 0; !done && hid_select_interface(set, index); ++index) {
        char* path = hid_get_interface_path(set);
        if (path == nullptr) continue;  // nothing to open or examine
        done = visit(path, context);
        hid_free_interface_path(path);
    }
    hid_destroy_interface_set(set);
    return true;
}

namespace {

struct UnitWalk {
    UnitVisit visit;
    void* context;
    // Per slot (one product pattern each): an interface ahead opened for it,
    // so the lookup stops there and never reaches the later ones.
    bool slot_taken[256];
};

bool visit_interface(const char* path, void* context)
{
    auto& walk = *static_cast<UnitWalk*>(context);
    if (std::strstr(path, kUnitVendorText) == nullptr) return false;

    PresentUnit unit{};
    unit.path = path;
    unit.address = address_of_interface_path(path);
    const HidHandle handle = hid_open_path(path);
    unit.opens = handle != kNoHidHandle;
    if (unit.opens)
        hid_close(handle);
    else
        unit.open_error = hid_last_open_error();
    // The sign check matters: slot_of(-1) is 0xFF, so an unnamed path would otherwise take the
    // slot of 0x2FF.
    if (unit.opens && unit.address >= 0) {
        bool& taken = walk.slot_taken[slot_of(unit.address)];
        // `taken` is read before it is set: of two interfaces for 0x261 that open, the first is
        // reached and the second is not. One that fails to open leaves the slot free.
        unit.reached = takes_frames(unit.address) && !taken;
        taken = true;
    }
    walk.visit(unit, walk.context);
    // False keeps the walk going through the remaining interfaces.
    return false;
}

}  // namespace

bool walk_present_units(UnitVisit visit, void* context)
{
    UnitWalk walk{visit, context, {}};
    return walk_present_interfaces(visit_interface, &walk);
}
