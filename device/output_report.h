// The length of the HID output report that carries every command, and the
// process-wide byte count that each frame write uses.
#pragma once

#include <cstdint>

// The 9 bytes of a command frame (command_frame.h), report id included.
constexpr std::uint16_t kOutputReportLength = 9;

// The byte count of every frame write: 0 until a unit is accepted, then
// kOutputReportLength, set by find_device whenever it accepts one.
extern std::uint16_t output_report_length;
