#include <cstring>

#include "device_slots.h"

DeviceSlotTable device_slot_table;
std::uint16_t output_report_length;

namespace {

constexpr std::uint16_t kFrameLength = 9;

char hex_digit(unsigned nibble) { return "0123456789abcdef"[nibble & 0xFu]; }

// Closes whatever the slot holds, so that it never keeps a handle of an
// interface that did not match.
void empty_slot(DeviceSlot& slot)
{
    if (slot.device_handle != kNoHidHandle) hid_close(slot.device_handle);
    slot.device_handle = kNoHidHandle;
}

}  // namespace

void form_product_pattern(std::int32_t address, char (&pattern)[9])
{
    const unsigned low_byte = slot_of(address);
    std::memcpy(pattern, "pid_02", 6);
    pattern[6] = hex_digit(low_byte >> 4);
    pattern[7] = hex_digit(low_byte);
    pattern[8] = '\0';
}

std::uint32_t find_device(std::int32_t address)
{
    DeviceSlot& slot = device_slot_table.slots[slot_of(address)];
    char product_pattern[9];
    form_product_pattern(address, product_pattern);

    HidInterfaceSet* set = hid_get_present_interfaces();
    if (set == nullptr) return 0;

    std::uint32_t found = 0;
    for (unsigned index = 0; !found && hid_select_interface(set, index); ++index) {
        char* path = hid_get_interface_path(set);
        if (path == nullptr) continue;  // nothing to open or examine

        // Every interface is opened before its path is looked at; the first one
        // also closes a handle left in the slot by an earlier search.
        empty_slot(slot);
        slot.device_handle = hid_open_path(path);
        if (slot.device_handle != kNoHidHandle) {
            if (std::strstr(path, kUnitVendorText) && std::strstr(path, product_pattern)) {
                output_report_length = kFrameLength;
                found = 1;
            } else {
                empty_slot(slot);
            }
        }
        hid_free_interface_path(path);
    }

    hid_destroy_interface_set(set);
    return found;
}
