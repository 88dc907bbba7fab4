#include "device_ops.h"

#include "command_frame.h"
#include "device_slots.h"
#include "find_device.h"
#include "hid_platform.h"
#include "unit_address.h"

namespace {

constexpr unsigned kCommandPauseMs = 20;

CommandResult result_of(std::int32_t address, std::uint32_t open_state, int written)
{
    if (!takes_frames(address)) return CommandResult::no_frames;
    if (open_state != 1) return CommandResult::no_unit;
    return written ? CommandResult::written : CommandResult::write_failed;
}

}  // namespace

int write_frame(unsigned slot_index)
{
    DeviceSlot& slot = device_slot_table.slots[slot_index];
    // The handle stays in the slot after a failed write: the next lookup for
    // this slot closes it before it opens anything.
    if (!hid_write(slot.device_handle, command_frame.bytes, output_report_length)) slot.open_state = 0;
    return static_cast<int>(slot.open_state);
}

int send_command(std::int32_t address, int code, int a, int b, int c, int d, int e, CommandReport* report)
{
    // The pause comes first in every command, so that one process never writes
    // two frames less than 20 ms apart.
    hid_pause(kCommandPauseMs);

    const unsigned slot_index = slot_of(address);
    DeviceSlot& slot = device_slot_table.slots[slot_index];
    if (slot.open_state == 0) slot.open_state = find_device(address);

    const std::uint32_t open_after_lookup = slot.open_state;
    int written = 0;
    if (takes_frames(address) && open_after_lookup == 1) {
        fill_command_frame(code, a, b, c, d, e);
        written = write_frame(slot_index);
    }
    if (report != nullptr) *report = {result_of(address, open_after_lookup, written), open_after_lookup == 1};
    return written;
}

int pelvan_reset(std::int32_t address, CommandReport* report)
{
    return send_command(address, kResetCode, 0, 0, 0, 0, 0, report);
}

int pelvan_output(std::int32_t address, int a, int b, int c, int d, int e, CommandReport* report)
{
    send_command(address, kOutputCode, a, b, c, d, e, report);
    return static_cast<int>(device_slot_table.slots[slot_of(address)].open_state);
}
