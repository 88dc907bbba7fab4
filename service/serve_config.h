// pelvan-serve's configuration file: the command line's settings as TOML
// keys, each long option's name without "--", a repeatable one an array, the
// --mqtt-... options in an [mqtt] table without the prefix:
//
//   listen = ["127.0.0.1:8261", "[::1]:8261"]
//   token-file = "/etc/pelvan-serve/token"
//   allow-origin = ["https://status.example.org"]
//   [mqtt]
//   url = "mqtts://broker.example.org"     # --mqtt
//   prefix = "pelvan/hall"
//   group = ["hall"]
//   user = "pelvan"
//   password-file = "/etc/pelvan-serve/mqtt-password"
//   ca = "/etc/pelvan-serve/broker-ca.pem"
//   keepalive = 30
//
// An option given on the command line replaces the file's key (all of a
// repeatable one's values). A relative name in a key that names a file or a
// folder (token-file, state-directory, mqtt.password-file, mqtt.ca) is taken
// from the file's own folder: token-file = "token" in
// /etc/pelvan-serve/pelvan-serve.toml is /etc/pelvan-serve/token; on the
// command line, from the current folder.
//
// The signals' tables (signal_settings.h), which have no command-line form
// (state-directory = "/var/lib/pelvan-serve" has --state-directory):
//
//   [scenes]
//   all-off = "reset"                  # or two to five bytes, "0x55,1,2,0,0"
//   [units.0x261]
//   idle = "all-off"
//   [watches.nightly-backup]
//   unit = "0x261"
//   every = 90                         # seconds
//   scene = "all-off"
//   priority = 90                      # 0-100, default 50
//   [[alertmanager.routes]]
//   match = { severity = "critical" }
//   unit = "0x261"
//   scene = "all-off"
//   priority = 90
//
// They are checked once the whole file is read (a scene may come after the
// unit that shows it), each fault with the line and key it stands at.
#pragma once

#include <string>
#include <vector>

#include "serve_options.h"

// The options from the configuration file (--config FILE, or the default
// file when it exists) and the command line over them; with --help or
// --version on the command line the file is not read. false with one line in
// `error`, for the file "FILE:LINE: KEY ...: what is wrong" (an unknown key
// too). `taken` (may be null) receives every option taken, the file's in the
// order of its lines, then the command line's.
bool load_serve_options(int argc, char** argv, ServeOptions& options, std::string& error,
                        std::vector<OptionWord>* taken = nullptr);

// The file's name for an option: "listen", "mqtt.url", "mqtt.prefix".
std::string config_key_of(const std::string& option);
