#include "default_paths.h"

#include "service_control.h"

std::string default_config_file() { return service_data_folder() + "\\pelvan-serve.toml"; }

std::string default_state_directory() { return service_data_folder(); }
