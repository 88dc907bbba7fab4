// Where pelvan-serve looks for its configuration file and keeps its state
// when no option names them. Linux: /etc/pelvan-serve/pelvan-serve.toml and
// /var/lib/pelvan-serve (systemd's StateDirectory). Windows: both in the
// service's folder, %ProgramData%\pelvan-serve (service_data_folder), so that
// the installed service and a console run find the same ones.
#pragma once

#include <string>

std::string default_config_file();
std::string default_state_directory();

// Whether `path` names the same file whatever the current folder and drive:
// Linux "/..."; Windows a drive and a separator (C:\state, C:/state) or a
// UNC name (\\server\share), not C:state or \state, which depend on them.
bool is_absolute_path(const std::string& path);

// `path` against the current folder ("" when there is none), as the command
// line has it: the service manager starts the installed service elsewhere.
std::string absolute_path(const std::string& path);

// `name` as a key of the configuration file `file` gives it: when relative,
// taken from the file's own folder, since a service starts in / or in
// C:\Windows\System32, where it means nothing. Windows: C:name and \name,
// which depend on the current drive, are left as written.
std::string path_beside(const std::string& file, const std::string& name);
