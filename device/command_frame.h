// The command frame: the one 9-byte buffer that every command fills just
// before its write.
#pragma once

#include <cstdint>

#include "common/per_thread.h"
#include "output_report.h"

// The HID output report: report id 0, header 0x55 0xAA, command code, five
// argument bytes.
struct CommandFrame {
    std::uint8_t bytes[kOutputReportLength];
};

// The two command codes.
constexpr std::uint8_t kResetCode = 0x47;   // 'G': argument bytes all 0
constexpr std::uint8_t kOutputCode = 0x45;  // 'E': the caller's five bytes

// Each thread its own, so that commands for different units on different
// threads never fill one frame.
extern PELVAN_PER_THREAD CommandFrame command_frame;

// Fills `frame` with the header, `code` and the low 8 bits of a..e; byte 0,
// the report id, is not written.
void form_command_frame(CommandFrame& frame, int code, int a, int b, int c, int d, int e);

// form_command_frame into command_frame, whose byte 0 stays 0.
void fill_command_frame(int code, int a, int b, int c, int d, int e);
