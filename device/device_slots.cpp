#include "device_slots.h"

DeviceSlotTable device_slot_table;
