// Reading and carrying out the one request on the command line.
#pragma once

#include <cstdint>

#include "common/per_thread.h"
#include "request_outcome.h"

// The request text (the command tail less one leading "/") and its terminator.
struct RequestBuffer {
    char text[kMaxRequestLength + 1];
};

// Each thread its own: the service reads requests on several workers at once.
extern PELVAN_PER_THREAD RequestBuffer request_buffer;

// Reads the request in `command_tail`, lowercasing it in place, and carries
// nothing out: its form, its address and bytes, or why it is none.
RequestReading read_request(char* command_tail);

// Reads and carries out the request in `command_tail`, lowercasing it in
// place: a reset, or an output sent once more when the first one fails. Says
// what became of it; `recognised` is what the command line's exit code tells
// (whatever the unit did), and for a tail that is no request nothing was sent.
RequestOutcome carry_out_request(char* command_tail);

// Reads one hexadecimal number ("0x" optional, one sign) from the request text at
// `position`, stopping at the first byte that is not part of it. Values beyond
// 32 bits saturate at 0x7FFFFFFF and -0x80000000; no digits read as 0.
std::int32_t read_hex_field(unsigned position);
