// The command frame and the common path of every command: send_command fills
// the frame and write_frame writes it to a slot's unit.
#pragma once

#include <cstdint>

// The 9-byte HID output report: report id 0, header 0x55 0xAA, command code,
// five argument bytes.
struct CommandFrame {
    std::uint8_t bytes[9];
};

// The one frame buffer that every command fills just before its write.
extern CommandFrame command_frame;

// Pause, lookup on first use, address check, frame, write. 1 when written.
int send_command(std::int32_t address, int code, int a, int b, int c, int d, int e);

// Writes the frame buffer to the slot's unit; returns the slot's open state after it.
int write_frame(unsigned slot);
