// Shared pieces of the end-to-end suites: the program under test, the frames
// it must deliver, and records in a form that prints well when a test fails.
#pragma once

#include <string>
#include <vector>

#include "hidraw_testbed.h"
#include "tests/program_under_test.h"

constexpr char kResetFrame[] = "00 55 AA 47 00 00 00 00 00";     // 0x261
constexpr char kOutputFrame[] = "00 55 AA 45 55 01 02 00 00";    // 0x261,0x55,1,2,0,0
constexpr std::uint16_t kVendor = 0x10F7;
constexpr std::uint16_t kOtherVendor = 0x046D;

// Every run gets this long; a run that hangs fails its test with status 124.
constexpr double kRunTimeout = 20;

// The program built with the suite, or the one PELVAN_OUTPUT_PROGRAM names.
std::string program();
// The words that run it with these arguments (under its emulator, if any).
std::vector<std::string> program_and(const std::vector<std::string>& arguments);

// One line per record: "<unit> <ok|ERRNO> <hex bytes>".
std::vector<std::string> record_lines(const HidrawTestbed& testbed);

// Runs the program once with these arguments and returns its status.
int run_program(HidrawTestbed& testbed, const std::vector<std::string>& arguments);

// The same as the unprivileged user 65534, from a copy of the program that
// this user may execute; the testbed is opened to that user first.
int run_program_unprivileged(HidrawTestbed& testbed, const std::vector<std::string>& arguments);

// True when every record is exactly one whole 9-byte frame.
bool only_whole_frames(const HidrawTestbed& testbed);
