// The two operations that send one command to one warning-light unit, and the
// common path beneath them.
#pragma once

#include <cstdint>

// The 9-byte HID output report: report id 0, header 0x55 0xAA, command code,
// five argument bytes.
struct CommandFrame {
    std::uint8_t bytes[9];
};

// The one frame buffer that every command fills just before its write.
extern CommandFrame command_frame;

constexpr std::uint8_t kResetCode = 0x47;   // 'G'
constexpr std::uint8_t kOutputCode = 0x45;  // 'E'

// Turns every output of the unit off and returns it to its initial state.
// 1 when the frame was written, 0 otherwise.
int pelvan_reset(std::int32_t address);

// Sends one output command with the five argument bytes a..e (low 8 bits each).
// Returns the open state of the address's slot after the attempt.
int pelvan_output(std::int32_t address, int a, int b, int c, int d, int e);

// Pause, lookup on first use, address check, frame, write. 1 when written.
int send_command(std::int32_t address, int code, int a, int b, int c, int d, int e);

// Writes the frame buffer to the slot's unit; returns the slot's open state after it.
int write_frame(unsigned slot);
