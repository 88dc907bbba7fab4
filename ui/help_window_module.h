// The help window on Linux lives in a module of its own, loaded only when the
// window is needed: a request, the program's common case, then loads none of
// the X11, Xft and fontconfig libraries.
#pragma once

// The module's file name.
constexpr char kHelpWindowModuleName[] = "pelvan-output-help.so";

// The X11 help window, the module's one exported function: the program's
// run_help_window looks it up by kHelpWindowModuleEntry and runs it. It opens
// the display, shows the window and runs its loop until the window is closed,
// or prints the help text where no window can be shown. Returns the program's
// exit code: 0.
extern "C" int run_x11_help_window();
using HelpWindowModuleEntry = decltype(&run_x11_help_window);
constexpr char kHelpWindowModuleEntry[] = "run_x11_help_window";
