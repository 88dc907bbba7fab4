/*
 * Derives the Windows locations from the service's data folder and resolves relative names through
 * the system's own path rules. Paths are UTF-8 outside and wide only around the system calls.
 */
#include "default_paths.h"

#include <windows.h>

#include "service_control.h"
#include "windows_text.h"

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
    const std::wstring wide = wide_text(path);
    // With no buffer the call returns the size including the terminator, 5 for C:\a; the second
    // call returns 4, without it. A result not below `length` means the path no longer fitted.
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return "";
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), length, &full[0], nullptr);
    if (written == 0 || written >= length) return "";
    full.resize(written);
    return utf8_text(full.c_str());
}

std::string path_beside(const std::string& file, const std::string& name)
{
    // A drive or a leading separator: a full name, or one of the current drive's.
    if (name.empty() || is_separator(name[0]) || (name.size() >= 2 && name[1] == ':')) return name;
    const std::string full = absolute_path(file);
    const std::size_t slash = full.find_last_of("\\/");
    // The slash is kept: C:\conf\a.toml and key.pem give C:\conf\key.pem.
    return slash == std::string::npos ? name : full.substr(0, slash + 1) + name;
}
