// Reading and carrying out the one request on the command line.
#pragma once

#include <cstdint>

// The request text (the command tail less one leading "/") and its terminator.
struct RequestBuffer {
    char text[100];
};

extern RequestBuffer request_buffer;

// Carries out the request in `command_tail`, lowercasing it in place.
// 1 when a reset or output request was recognised and carried out (whatever the
// unit did), 0 when there was no usable request and nothing was sent.
int carry_out_request(char* command_tail);

// Reads one hexadecimal number ("0x" optional, one sign) from the request text at
// `position`, stopping at the first byte that is not part of it. Values beyond
// 32 bits saturate at 0x7FFFFFFF and -0x80000000; no digits read as 0.
std::int32_t read_hex_field(unsigned position);
