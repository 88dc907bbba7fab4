// The two operations that send one command to one warning-light unit.
#pragma once

#include <cstdint>

// Turns every output of the unit off and returns it to its initial state.
// 1 when the frame was written, 0 otherwise.
int pelvan_reset(std::int32_t address);

// Sends one output command with the five argument bytes a..e (low 8 bits each).
// Returns the open state of the address's slot after the attempt.
int pelvan_output(std::int32_t address, int a, int b, int c, int d, int e);
