#include "default_paths.h"

std::string default_config_file() { return "/etc/pelvan-serve/pelvan-serve.toml"; }

std::string default_state_directory() { return "/var/lib/pelvan-serve"; }
