// Where pelvan-serve looks for its configuration file and keeps its state
// when no option names them. Linux: /etc/pelvan-serve/pelvan-serve.toml and
// /var/lib/pelvan-serve (systemd's StateDirectory). Windows: both in the
// service's folder, %ProgramData%\pelvan-serve (service_data_folder), so that
// the installed service and a console run find the same ones.
#pragma once

#include <string>

std::string default_config_file();
std::string default_state_directory();
