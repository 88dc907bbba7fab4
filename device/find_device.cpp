#include "find_device.h"

#include "device_slots.h"
#include "hid_platform.h"
#include "output_report.h"
#include "unit_address.h"
#include "unit_walk.h"

namespace {

// Closes whatever the slot holds, so that it never keeps a handle of an
// interface that did not match.
void empty_slot(DeviceSlot& slot)
{
    if (slot.device_handle != kNoHidHandle) hid_close(slot.device_handle);
    slot.device_handle = kNoHidHandle;
}

struct Lookup {
    std::int32_t address;
    DeviceSlot& slot;
    std::uint32_t found;
};

// Every interface is opened before its path is looked at; the first one also
// closes a handle left in the slot by an earlier search.
bool try_interface(const char* path, void* context)
{
    auto& lookup = *static_cast<Lookup*>(context);
    DeviceSlot& slot = lookup.slot;
    empty_slot(slot);
    slot.device_handle = hid_open_path(path);
    if (slot.device_handle == kNoHidHandle) return false;
    if (path_names_unit(path, lookup.address)) {
        // Written once: a write_frame on another thread may read it while
        // this lookup runs.
        if (output_report_length != kOutputReportLength) output_report_length = kOutputReportLength;
        lookup.found = 1;
        return true;
    }
    empty_slot(slot);
    return false;
}

}  // namespace

std::uint32_t find_device(std::int32_t address)
{
    // One lookup at a time in the process: each opens and closes the
    // interfaces ahead of its unit and sets the one report length.
    hid_lock_lookup();
    Lookup lookup{address, device_slot_table.slots[slot_of(address)], 0};
    walk_present_interfaces(try_interface, &lookup);
    hid_unlock_lookup();
    return lookup.found;
}
