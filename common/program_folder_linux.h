// The folder that holds the running program's own file, from /proc/self/exe:
// where the programs look for what ships beside them (the help window's
// module, pelvan-list's catalogues), never through the environment.
#pragma once

#include <limits.h>

// Fills `folder` with it, zero-terminated, without a trailing slash; false when
// the kernel does not say.
bool get_program_folder(char (&folder)[PATH_MAX]);
