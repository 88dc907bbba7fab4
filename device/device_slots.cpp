/*
 * Holds the slot table, zeroed at start, so every slot begins closed.
 */
#include "device_slots.h"

DeviceSlotTable device_slot_table;

unsigned count_open_slots()
{
    unsigned count = 0;
    for (const DeviceSlot& slot : device_slot_table.slots) count += slot.open_state == 1;
    return count;
}
