/*
 * Packs a command code and five arguments into a frame, the shared one or a caller's.
 */
#include "command_frame.h"

// Static storage starts zeroed, which gives byte 0 its report id 0.
PELVAN_PER_THREAD CommandFrame command_frame;

namespace {

// 256 becomes 0 and -1 becomes 0xFF.
std::uint8_t low_byte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

}  // namespace

void fill_command_frame(int code, int a, int b, int c, int d, int e)
{
    form_command_frame(command_frame, code, a, b, c, d, e);
}

void form_command_frame(CommandFrame& command, int code, int a, int b, int c, int d, int e)
{
    std::uint8_t* frame = command.bytes;
    frame[1] = 0x55;
    frame[2] = 0xAA;
    frame[3] = low_byte(code);
    frame[4] = low_byte(a);
    frame[5] = low_byte(b);
    frame[6] = low_byte(c);
    frame[7] = low_byte(d);
    frame[8] = low_byte(e);
}
