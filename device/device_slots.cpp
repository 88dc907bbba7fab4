#include "device_slots.h"

DeviceSlotTable device_slot_table;
std::uint16_t output_report_length;
