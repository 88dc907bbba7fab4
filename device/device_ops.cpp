#include "device_ops.h"

#include "command_frame.h"
#include "device_slots.h"
#include "unit_address.h"

namespace {

constexpr std::uint8_t kResetCode = 0x47;   // 'G'
constexpr std::uint8_t kOutputCode = 0x45;  // 'E'

}  // namespace

int pelvan_reset(std::int32_t address)
{
    return send_command(address, kResetCode, 0, 0, 0, 0, 0);
}

int pelvan_output(std::int32_t address, int a, int b, int c, int d, int e)
{
    send_command(address, kOutputCode, a, b, c, d, e);
    return static_cast<int>(device_slot_table.slots[slot_of(address)].open_state);
}
