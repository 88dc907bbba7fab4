// Finding the unit of a device address among the present HID interfaces.
#pragma once

#include <cstdint>

// Looks among the present HID interfaces for the unit of `address` and leaves it
// open in the address's slot of device_slot_table. Returns 1 when found and
// opened, else 0.
std::uint32_t find_device(std::int32_t address);
