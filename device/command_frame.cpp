#include "command_frame.h"

#include "device_slots.h"
#include "find_device.h"
#include "hid_platform.h"
#include "unit_address.h"

CommandFrame command_frame;

namespace {

constexpr unsigned kCommandPauseMs = 20;

std::uint8_t low_byte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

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

    std::uint8_t* frame = command_frame.bytes;  // byte 0, the report id, stays 0
    frame[1] = 0x55;
    frame[2] = 0xAA;
    frame[3] = low_byte(code);
    frame[4] = low_byte(a);
    frame[5] = low_byte(b);
    frame[6] = low_byte(c);
    frame[7] = low_byte(d);
    frame[8] = low_byte(e);
    return write_frame(slot_index);
}
