// The one walk over the present HID interfaces, and the rule of which unit a
// request reaches: the first interface in the platform's order whose path
// opens and names the address's unit (the vendor text and its product pattern,
// unit_address.h). find_device opens that unit; the listings (pelvan-list,
// pelvan-serve's units) show, by the same rule, which unit each address
// reaches.
#pragma once

#include <cstdint>

// Whether an interface path names the unit of `address`: it holds the vendor
// text and the address's product pattern, each anywhere, case-sensitive.
bool path_names_unit(const char* path, std::int32_t address);

// The device address whose unit an interface path names, by that match:
// product id 0x02XY answers to address 0x2XY. -1 for a path that no address
// finds.
std::int32_t address_of_interface_path(const char* path);

// Calls `visit` with the path of each present HID interface, in the
// platform's order, until it returns true; the path lives for the call only.
// An interface whose path cannot be read is passed over. False when the
// platform gives no set of interfaces (nothing was visited).
using InterfaceVisit = bool (*)(const char* path, void* context);
bool walk_present_interfaces(InterfaceVisit visit, void* context);

// One present interface of this vendor, as walk_present_units meets it.
struct PresentUnit {
    const char* path;          // for the call only
    std::int32_t address;      // the address whose lookup takes it; -1 when the path names none
    bool opens;                // it opened for writing (and is closed again)
    unsigned long open_error;  // when it did not: hid_last_open_error
    bool reached;              // requests for `address` reach this unit: it takes frames,
                               // opens, and no interface ahead of it opened for that address
};

// Calls `visit` for each present interface of this vendor, in the lookup's
// order, opening and closing each; writes to none. False when the platform
// gives no set of interfaces.
using UnitVisit = void (*)(const PresentUnit& unit, void* context);
bool walk_present_units(UnitVisit visit, void* context);
