// The help window: one top-level window with the usage text, shown when the
// program was started without a usable request.
#pragma once

// The show state that a program gets when its starter asked for none (SW_SHOWDEFAULT).
constexpr int kShowDefault = 10;

// Registers the class, creates and shows the window, and runs its message loop
// until the window is closed. Returns the program's exit code: 0.
// `instance` is the program's module handle where the platform has one.
int run_help_window(void* instance, int show_command);
