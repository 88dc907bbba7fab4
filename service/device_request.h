// One command tail carried out on the device layer, as the command line
// carries it out, and what became of it. Runs on the worker of the request's
// unit (request_queue.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "request/request_outcome.h"
#include "request_queue.h"  // kMaxRequestTail

// Carries out `tail` (`length` bytes, not terminated) with carry_out_request,
// the same reader and retry as the command line, and gives its outcome with
// the reason in words (for HTTP and MQTT alike). A tail holding a NUL byte is
// refused before the reader sees it.
RequestOutcome carry_out_tail(const char* tail, std::size_t length);

// The device address the request in `tail` reaches, read by the request
// core's reader exactly as carry_out_tail reads it; -1 for a tail that is no
// request (nothing of it reaches a unit). Touches no device state.
std::int32_t address_of_tail(const char* tail, std::size_t length);
