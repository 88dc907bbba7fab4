// Discovery of warning-light units and the table of their open handles.
#pragma once

#include <cstdint>

#include "hid_platform.h"

struct DeviceSlot {
    std::uint32_t open_state;  // 1: a unit that matches the slot's address is open in device_handle
    HidHandle device_handle;   // the slot's open interface; kNoHidHandle when none
};

// One slot per low byte of a device address.
struct DeviceSlotTable {
    DeviceSlot slots[256];
};

extern DeviceSlotTable device_slot_table;

// The byte count of every frame write; set to 9 whenever a unit is accepted.
extern std::uint16_t output_report_length;

// The text that names this vendor's units in an interface path (vendor id 0x10F7).
constexpr char kUnitVendorText[] = "vid_10f7";

// Index of the slot that serves a device address: its low byte.
inline unsigned slot_of(std::int32_t address) { return static_cast<std::uint32_t>(address) & 0xFFu; }

// Writes the product pattern of a device address ("pid_02" and the two hex digits
// of its low byte) into `pattern`, zero-terminated.
void form_product_pattern(std::int32_t address, char (&pattern)[9]);

// Looks among the present HID interfaces for the unit of `address` and leaves it
// open in the address's slot. Returns 1 when found and opened, else 0.
std::uint32_t find_device(std::int32_t address);
