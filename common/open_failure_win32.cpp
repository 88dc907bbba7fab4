#include "open_failure.h"

#include <windows.h>

#include <cstdio>

// Marks a message for pelvan-list's catalogue (po/ko.po); translated where it is used.
#define N_(english) english

namespace {

// Windows' own text for a system error code, in UTF-8 and in the display
// language, without its closing full stop and line break; false when Windows
// has none.
bool system_error_text(unsigned long error, char* text, std::size_t size)
{
    wchar_t message[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(error), 0, message, sizeof message / sizeof message[0], nullptr);
    while (length > 0 && (message[length - 1] == L'\r' || message[length - 1] == L'\n' || message[length - 1] == L'.'))
        --length;
    if (length == 0) return false;
    const int written = WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(length), text,
                                            static_cast<int>(size) - 1, nullptr, nullptr);
    if (written <= 0) return false;
    text[written] = '\0';
    return true;
}

}  // namespace

void describe_open_failure(unsigned long error, const char*, TranslateText translate, char* text, std::size_t size)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
        std::snprintf(text, size, "%s",
                      translate(N_("access denied (error 5): Windows or another program keeps this interface to itself")));
        return;
    case ERROR_SHARING_VIOLATION:
        std::snprintf(text, size, "%s",
                      translate(N_("busy (error 32): another program has the unit open and does not share it")));
        return;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
        std::snprintf(text, size, translate(N_("the unit is gone (error %lu): it was unplugged just now")), error);
        return;
    }
    char message[1024];
    if (!system_error_text(error, message, sizeof message))
        std::snprintf(message, sizeof message, "%s", translate(N_("the open failed")));
    std::snprintf(text, size, translate(N_("%s (error %lu)")), message, error);
}
