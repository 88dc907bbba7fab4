// Open failures on Windows: the last error of opening the interface once more,
// with the access and sharing that pelvan-output asks for.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "open_failure.h"

void describe_open_failure(const char* path, char* text, std::size_t size)
{
    // OPEN_EXISTING makes a missing interface fail instead of creating a file. Another program's
    // handle that does not share reading and writing makes this fail with a sharing violation.
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) {
        CloseHandle(handle);
        std::snprintf(text, size, "did not open at first but did on a second try (just plugged in?); run pelvan-list again");
        return;
    }
    // Read straight after the failed open, since a later Windows call may overwrite the last
    // error.
    const DWORD error = GetLastError();
    switch (error) {
    case ERROR_ACCESS_DENIED:
        std::snprintf(text, size, "access denied (error 5): Windows or another program keeps this interface to itself");
        break;
    case ERROR_SHARING_VIOLATION:
        std::snprintf(text, size, "busy (error 32): another program has the unit open and does not share it");
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
        std::snprintf(text, size, "the unit is gone (error %lu): it was unplugged just now", error);
        break;
    default: {
        // Starts empty, so that if FormatMessageA fails the length below is 0 and the general
        // phrase is used.
        char message[256] = "";
        // IGNORE_INSERTS leaves placeholders such as %1 in a system message alone, as no arguments
        // are passed for them.
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, message, sizeof message, nullptr);
        // System messages end with a line break.
        std::size_t length = std::strlen(message);
        // The full stop goes too, because the number follows: "The parameter is incorrect.\r\n"
        // becomes "The parameter is incorrect (error 87)".
        while (length > 0 && (message[length - 1] == '\r' || message[length - 1] == '\n' || message[length - 1] == '.'))
            message[--length] = '\0';
        std::snprintf(text, size, "%s (error %lu)", length ? message : "the open failed", error);
        break;
    }
    }
}
