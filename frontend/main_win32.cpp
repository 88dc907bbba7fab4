// The Windows entry. The program brings its own start-up instead of the C
// runtime's: the runtime would cut the program name from the command line by
// rules of its own, and would pull its whole start-up code into a program that
// needs none of it. The start-up forms the command tail, the show state and the
// instance, calls WinMain and ends the process with its result.
#include <windows.h>

#include "request/command_tail.h"
#include "request/request.h"
#include "ui/help_window.h"

namespace {

bool is_ansi_lead_byte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

// The show state the starter asked for, or SW_SHOWDEFAULT when it asked for none.
int show_command_of_startup()
{
    STARTUPINFOA startup_info;
    startup_info.cb = sizeof startup_info;
    GetStartupInfoA(&startup_info);
    return (startup_info.dwFlags & STARTF_USESHOWWINDOW) ? startup_info.wShowWindow : SW_SHOWDEFAULT;
}

}  // namespace

// A recognised request ends the program with exit code 1 before any window
// exists; anything else shows the help window and ends with its result.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_tail, int show_command)
{
    if (carry_out_request(command_tail).recognised) return 1;
    return run_help_window(instance, show_command);
}

// The process entry point (the linker's -e). Windows may enter it with the
// stack aligned to 4 bytes only.
extern "C" __attribute__((force_align_arg_pointer, noreturn)) void start_program()
{
    char* command_tail = command_tail_of_line(GetCommandLineA(), is_ansi_lead_byte);
    const int show_command = show_command_of_startup();
    ExitProcess(static_cast<UINT>(WinMain(GetModuleHandleA(nullptr), nullptr, command_tail, show_command)));
}
