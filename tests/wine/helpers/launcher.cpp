// launcher: starts a program with an exact command line, as a desktop shortcut
// or another program would, and tells what it did. Runs under Wine, whose own
// command line for a program is rebuilt from its arguments.
//
// Usage: launcher [--show N] [--timeout-ms N] PROGRAM HEX_COMMAND_LINE
//   PROGRAM            the Windows path of the program
//   HEX_COMMAND_LINE   the command line's bytes in the ANSI code page, in hex
//                      ("" for an empty command line)
//   --show N           start it with STARTF_USESHOWWINDOW and wShowWindow N
//   --timeout-ms N     end it after N ms (default 20000)
//
// First it reports the ANSI code page that it and the program run with:
//   code page <number>
// While the program runs, every visible top-level window of its process is
// reported once, as soon as it is seen (polled every 2 ms):
//   window <class> <title> <x> <y> <width> <height> <client x> <client y>
//          <client width> <client height> <iconic>
// (screen coordinates; the client area's origin as ClientToScreen gives it).
// At the end: "exit <code>", or "timeout". Exit status: the program's exit
// code, 124 on timeout, 125 on errors of the launcher.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "window_report.h"

namespace {

int hex_value(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

bool decode_hex(const wchar_t* hex, std::string& bytes)
{
    const std::size_t length = std::wcslen(hex);
    if (length % 2 != 0) return false;
    for (std::size_t i = 0; i < length; i += 2) {
        const int high = hex_value(hex[i]), low = hex_value(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

struct Watch {
    DWORD process_id;
    std::vector<HWND> seen;
};

BOOL CALLBACK report_new_window(HWND window, LPARAM context)
{
    Watch& watch = *reinterpret_cast<Watch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Hidden windows (Wine gives every GUI thread one for input methods) show nothing.
    if (owner != watch.process_id || !IsWindowVisible(window)) return TRUE;
    for (HWND known : watch.seen)
        if (known == window) return TRUE;
    watch.seen.push_back(window);
    print_window_report(window);
    return TRUE;
}

int usage()
{
    std::fputs("usage: launcher [--show N] [--timeout-ms N] PROGRAM HEX_COMMAND_LINE\n", stderr);
    return 125;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    int show = -1;
    DWORD timeout_ms = 20000;
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == L'-' && argv[i][1] == L'-'; i += 2) {
        if (std::wcscmp(argv[i], L"--show") == 0)
            show = static_cast<int>(std::wcstol(argv[i + 1], nullptr, 10));
        else if (std::wcscmp(argv[i], L"--timeout-ms") == 0)
            timeout_ms = static_cast<DWORD>(std::wcstoul(argv[i + 1], nullptr, 10));
        else
            return usage();
    }
    if (argc - i != 2) return usage();

    std::string line;
    if (!decode_hex(argv[i + 1], line)) return usage();
    std::printf("code page %u\n", GetACP());
    // The program reads its command line back in the ANSI code page, byte for byte.
    std::vector<wchar_t> wide_line(line.size() + 1, L'\0');
    if (!line.empty() &&
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, line.data(), static_cast<int>(line.size()), wide_line.data(),
                            static_cast<int>(line.size())) == 0) {
        std::fputs("launcher: the command line is not valid in the ANSI code page\n", stderr);
        return 125;
    }

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (show >= 0) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = static_cast<WORD>(show);
    }
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(argv[i], wide_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "launcher: cannot start the program (error %lu)\n", GetLastError());
        return 125;
    }

    Watch watch{process.dwProcessId, {}};
    const DWORD started = GetTickCount();
    DWORD wait;
    while ((wait = WaitForSingleObject(process.hProcess, 2)) == WAIT_TIMEOUT) {
        EnumWindows(report_new_window, reinterpret_cast<LPARAM>(&watch));
        if (GetTickCount() - started > timeout_ms) {
            TerminateProcess(process.hProcess, 124);
            std::puts("timeout");
            return 124;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("exit %lu\n", code);
    return static_cast<int>(code);
}
