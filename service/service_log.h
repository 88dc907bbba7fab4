// The service's log: one line on standard error for each start, stop and
// failed request (the journal keeps it under systemd). No access log.
#pragma once

#include <string>

void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `text` with every byte outside printable ASCII (and the backslash) written
// as \xNN, cut at 200 bytes, so that what a client sent cannot forge lines.
std::string log_safe(const std::string& text);
