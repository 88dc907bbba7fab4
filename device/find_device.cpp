#include "find_device.h"

#include <cstring>

#include "output_report.h"
#include "device_slots.h"
#include "hid_platform.h"
#include "unit_address.h"

namespace {

// Closes whatever the slot holds, so that it never keeps a handle of an
// interface that did not match.
void empty_slot(DeviceSlot& slot)
{
    if (slot.device_handle != kNoHidHandle) hid_close(slot.device_handle);
    slot.device_handle = kNoHidHandle;
}

}  // namespace

std::uint32_t find_device(std::int32_t address)
{
    DeviceSlot& slot = device_slot_table.slots[slot_of(address)];
    char product_pattern[kProductPatternSize];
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
                output_report_length = kOutputReportLength;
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
