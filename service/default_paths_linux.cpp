/*
 * Gives the fixed Linux locations and resolves relative names by joining text, without looking at
 * whether the files exist.
 */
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
    // The root folder already ends in a slash: "/" and "a" give "/a", "/srv" and "a" give
    // "/srv/a".
    return std::string(folder) + (folder[1] == '\0' ? "" : "/") + path;
}

std::string path_beside(const std::string& file, const std::string& name)
{
    if (name.empty() || is_absolute_path(name)) return name;
    const std::string full = absolute_path(file);
    const std::size_t slash = full.rfind('/');
    // Without a current folder `full` is empty, and `name` is returned as written.
    return slash == std::string::npos ? name : full.substr(0, slash + 1) + name;
}
