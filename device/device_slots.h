// The table of open units, one slot per low byte of a device address. find_device
// (find_device.h) opens a unit into a slot; the device operations
// (device_ops.h) own each slot's open_state.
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

// How many slots hold a unit open now (open_state 1).
unsigned count_open_slots();
