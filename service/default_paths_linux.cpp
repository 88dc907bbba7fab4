#include "default_paths.h"

#include <unistd.h>

#include <climits>

std::string default_config_file() { return "/etc/pelvan-serve/pelvan-serve.toml"; }

std::string default_state_directory() { return "/var/lib/pelvan-serve"; }

bool is_absolute_path(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string absolute_path(const std::string& path)
{
    if (is_absolute_path(path)) return path;
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr) return "";
    return std::string(folder) + (folder[1] == '\0' ? "" : "/") + path;
}
