#include "device_ops.h"

#include "command_frame.h"
#include "device_slots.h"
#include "find_device.h"
#include "hid_platform.h"
#include "unit_address.h"

namespace {

constexpr unsigned kCommandPauseMs = 20;
constexpr std::uint8_t kResetCode = 0x47;   // 'G'
constexpr std::uint8_t kOutputCode = 0x45;  // 'E'

}  // namespace

int write_frame(unsigned slot_index)
{
    DeviceSlot& slot = device_slot_table.slots[slot_index];
    // The handle stays in the slot after a failed write: the next lookup for
    // this slot closes it before it opens anything.
    if (!hid_write(slot.device_handle, command_frame.bytes, output_report_length)) slot.open_state = 0;
    return static_cast<int>(slot.open_state);
}

int send_command(std::int32_t address, int code, int a, int b, int c, int d, int e)
{
    // The pause comes first in every command, so that one process never writes
    // two frames less than 20 ms apart.
    hid_pause(kCommandPauseMs);

    const unsigned slot_index = slot_of(address);
    DeviceSlot& slot = device_slot_table.slots[slot_index];
    if (slot.open_state == 0) slot.open_state = find_device(address);

    if (!takes_frames(address) || slot.open_state != 1) return 0;

    fill_command_frame(code, a, b, c, d, e);
    return write_frame(slot_index);
}

int pelvan_reset(std::int32_t address)
{
    return send_command(address, kResetCode, 0, 0, 0, 0, 0);
}

int pelvan_output(std::int32_t address, int a, int b, int c, int d, int e)
{
    send_command(address, kOutputCode, a, b, c, d, e);
    return static_cast<int>(device_slot_table.slots[slot_of(address)].open_state);
}
