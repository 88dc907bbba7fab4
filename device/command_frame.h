// The command frame: the one 9-byte buffer that every command fills just
// before its write.
#pragma once

#include <cstdint>

#include "output_report.h"

// The HID output report: report id 0, header 0x55 0xAA, command code, five
// argument bytes.
struct CommandFrame {
    std::uint8_t bytes[kOutputReportLength];
};

extern CommandFrame command_frame;

// Fills command_frame with the header, `code` and the low 8 bits of a..e;
// byte 0, the report id, stays 0.
void fill_command_frame(int code, int a, int b, int c, int d, int e);
