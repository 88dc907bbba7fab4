#include "default_paths.h"

#include <windows.h>

#include "service_control.h"

std::string default_config_file() { return service_data_folder() + "\\pelvan-serve.toml"; }

std::string default_state_directory() { return service_data_folder(); }

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool is_absolute_path(const std::string& path)
{
    if (path.size() >= 3 && is_drive_letter(path[0]) && path[1] == ':' && is_separator(path[2])) return true;
    // \\server\share, and the \\?\ and \\.\ forms
    return path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2]);
}

std::string absolute_path(const std::string& path)
{
    // In the command line's code page, as install_service reads it back.
    const DWORD length = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return "";
    std::string full(length, '\0');
    const DWORD written = GetFullPathNameA(path.c_str(), length, &full[0], nullptr);
    if (written == 0 || written >= length) return "";
    full.resize(written);
    return full;
}
