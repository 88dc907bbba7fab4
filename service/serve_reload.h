// What SIGHUP does: the configuration file and the token file are read
// again, and what can change without new sockets takes effect (the token,
// the allowed origins). On any error the settings in force stay. The log
// says what was reloaded, what needs a restart, or why it was refused.
#pragma once

#include <string>
#include <vector>

#include "serve_options.h"

struct ReloadBase {
    int argc;
    char** argv;
    std::vector<OptionWord> started_with;  // every option taken at the start (load_serve_options)
    std::vector<std::string> remote_sockets;  // the sockets that are not loopback: they need a token
};

void reload_settings(const ReloadBase& base);
