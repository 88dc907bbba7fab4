// The help window: one top-level window with the usage text, shown when the
// program was started without a usable request.
#pragma once

// Registers the class, creates and shows the window, and runs its message loop
// until the window is closed. Returns the program's exit code: 0.
#ifdef _WIN32
// `instance` is the program's module handle; `show_command` the show state its
// starter asked for.
int run_help_window(void* instance, int show_command);
#else
int run_help_window();
#endif
