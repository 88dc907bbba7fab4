// The help window on Linux lives in a module of its own, loaded only when the
// window is needed: a request, the program's common case, then loads none of
// the X11, Xft and fontconfig libraries.
#pragma once

// The module's file name, and its one entry point, which runs run_help_window.
constexpr char kHelpWindowModuleName[] = "pelvan-output-help.so";
constexpr char kHelpWindowModuleEntry[] = "pelvan_help_window_main";
using HelpWindowModuleEntry = int (*)(void* instance, int show_command);
