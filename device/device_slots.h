// The table of open units, one slot per low byte of a device address, and the
// byte count of every frame write. find_device fills them (find_device.h).
#pragma once

#include <cstdint>

#include "hid_platform.h"

struct DeviceSlot {
    std::uint32_t open_state;  // 1: a unit that matches the slot's address is open in device_handle
    HidHandle device_handle;   // the slot's open interface; kNoHidHandle when none
};

// One slot per low byte of a device address (slot_of, unit_address.h).
struct DeviceSlotTable {
    DeviceSlot slots[256];
};

extern DeviceSlotTable device_slot_table;

// The byte count of every frame write; set to the size of a CommandFrame
// whenever a unit is accepted.
extern std::uint16_t output_report_length;
