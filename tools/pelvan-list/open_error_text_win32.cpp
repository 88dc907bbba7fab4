/*
 * Maps a saved Windows error code to a translated sentence; the path is not used. Codes without a
 * case of their own get the system's text with the number after it.
 */
#include <windows.h>

#include <cstdio>

#include "lister_text.h"
#include "open_error_text.h"

void print_open_error(unsigned long error, const char*)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
        print_text(_("access denied (error 5): Windows or another program keeps this interface to itself"));
        return;
    case ERROR_SHARING_VIOLATION:
        print_text(_("busy (error 32): another program has the unit open and does not share it"));
        return;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
        print_text(_("the unit is gone (error %lu): it was unplugged just now"), error);
        return;
    }
    char message[1024];
    // When the system has no text for the code, the general phrase fills the buffer, so the number
    // still prints.
    if (!system_error_text(error, message, sizeof message))
        std::snprintf(message, sizeof message, "%s", _("the open failed"));
    print_text(_("%s (error %lu)"), message, error);
}
