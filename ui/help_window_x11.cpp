// Placeholder until the X11 help window lands: no window, exit code 0.
#include "help_window.h"

int run_help_window(void*, int) { return 0; }
