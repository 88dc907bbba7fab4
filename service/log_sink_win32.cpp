#include "log_sink.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

#include "windows_text.h"

namespace {

constexpr ULONGLONG kMaxLogSize = 8 << 20;

std::mutex sink_lock;
HANDLE log_file = INVALID_HANDLE_VALUE;
std::wstring log_path;
ULONGLONG log_size = 0;
bool to_stderr = true;

HANDLE open_for_append(const std::wstring& path, ULONGLONG& size)
{
    // Shared for reading and deletion, so that the log can be read, and set
    // aside, while the service writes it.
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER length{};
    size = file != INVALID_HANDLE_VALUE && GetFileSizeEx(file, &length) ? static_cast<ULONGLONG>(length.QuadPart) : 0;
    return file;
}

// Past the limit the log becomes PATH.old (replacing the one before) and a
// new one starts: two files at most.
void set_aside_if_full()
{
    if (log_size < kMaxLogSize) return;
    CloseHandle(log_file);
    MoveFileExW(log_path.c_str(), (log_path + L".old").c_str(), MOVEFILE_REPLACE_EXISTING);
    log_file = open_for_append(log_path, log_size);
}

// One line on standard error: in UTF-16 to a console, whatever its code
// page, so that a Korean folder's name reads right there; as UTF-8 bytes to
// a file or a pipe, as in the log file.
void write_standard_error(const char* line)
{
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        const std::wstring wide = L"pelvan-serve: " + wide_text(line) + L"\r\n";
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::fprintf(stderr, "pelvan-serve: %s\n", line);
}

}  // namespace

bool log_to_file(const std::string& path, bool also_stderr, std::string& error)
{
    std::lock_guard<std::mutex> hold(sink_lock);
    ULONGLONG size = 0;
    const HANDLE file = open_for_append(wide_text(path), size);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot open the log " + path + ": " + windows_error_text(GetLastError());
        return false;
    }
    if (log_file != INVALID_HANDLE_VALUE) CloseHandle(log_file);
    log_file = file;
    log_path = wide_text(path);
    log_size = size;
    to_stderr = also_stderr;
    return true;
}

void write_log_line(const char* line)
{
    std::lock_guard<std::mutex> hold(sink_lock);
    if (to_stderr) write_standard_error(line);
    if (log_file == INVALID_HANDLE_VALUE) return;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char stamped[1100];
    const int length = std::snprintf(stamped, sizeof stamped, "%04u-%02u-%02u %02u:%02u:%02u.%03u %s\r\n", now.wYear,
                                     now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, line);
    if (length < 0) return;
    DWORD size = static_cast<DWORD>(length);
    if (size >= sizeof stamped) {  // cut short, but still a line of its own
        size = sizeof stamped - 1;
        stamped[size - 2] = '\r';
        stamped[size - 1] = '\n';
    }
    DWORD written = 0;
    if (WriteFile(log_file, stamped, size, &written, nullptr)) log_size += written;
    set_aside_if_full();
}
