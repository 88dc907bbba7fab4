/*
 * Sends log lines to standard error under the service's prefix.
 */
#include "log_sink.h"

#include <cstdio>

void write_log_line(const char* line)
{
    std::fprintf(stderr, "pelvan-serve: %s\n", line);
}
