/*
 * Cuts the resolved path of the running executable at its last slash.
 */
#include "program_folder_linux.h"

#include <unistd.h>

#include <cstring>

bool get_program_folder(char (&folder)[PATH_MAX])
{
    // readlink adds no terminator, so one byte is kept back for it.
    const ssize_t length = readlink("/proc/self/exe", folder, sizeof folder - 1);
    if (length <= 0) return false;
    folder[length] = '\0';
    char* slash = std::strrchr(folder, '/');
    if (slash == nullptr) return false;
    *slash = '\0';
    return true;
}
