// One command tail carried out on the device layer, as the command line
// carries it out, and what became of it. Runs on the device worker only.
#pragma once

#include <cstddef>

#include "request/request_outcome.h"
#include "request_queue.h"  // kMaxRequestTail

// Carries out `tail` (`length` bytes, not terminated) with carry_out_request,
// the same reader and retry as the command line, and gives its outcome with
// the reason in words (for HTTP and MQTT alike). A tail holding a NUL byte is
// refused before the reader sees it.
RequestOutcome carry_out_tail(const char* tail, std::size_t length);

// Units the service holds open now (slots whose unit is open).
unsigned open_unit_count();
