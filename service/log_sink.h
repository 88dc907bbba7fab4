// Where the service's log lines go (service_log.cpp forms them): standard
// error on Linux, where the journal keeps it; on Windows a file in the
// service's folder (UTF-8), and standard error too in a console (UTF-16 to
// the console itself, UTF-8 when it is redirected).
#pragma once

#include <string>

// Writes one line (without its line end) as one write, so that lines from
// two threads never mix.
void write_log_line(const char* line);

#ifdef _WIN32
// From now on lines go to the file `path` (appended, each with the local
// time; set aside as PATH.old past 8 MiB) and, when `also_stderr`, to
// standard error. False with the reason: the lines go on to standard error.
bool log_to_file(const std::string& path, bool also_stderr, std::string& error);
#endif
