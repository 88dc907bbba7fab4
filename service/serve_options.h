// pelvan-serve's command line:
//   pelvan-serve [--config FILE] [--listen ADDR:PORT]... [--token-file FILE] [--allow-origin ORIGIN]...
//                [--state-directory DIR] [--mqtt URL [--mqtt-...]...]  (the MQTT options: mqtt_options.h)
// The same settings can come from the configuration file (serve_config.h).
// ADDR is an IPv4 or IPv6 literal (IPv6 in brackets: [::1]:8261). Without
// --listen and without sockets from systemd the service listens on
// 127.0.0.1:8261.
#pragma once

#include <string>
#include <vector>

#include "mqtt_options.h"
#include "socket_api.h"
#include "signal_settings.h"

constexpr char kDefaultListen[] = "127.0.0.1:8261";

struct ListenAddress {
    sockaddr_storage address;
    socklen_t length;
    std::string host;  // the address literal, without brackets
    bool loopback;
};

struct ServeOptions {
    std::vector<ListenAddress> listen;
    std::string token_file;                    // empty: none
    std::vector<std::string> allowed_origins;  // without a trailing "/"
    MqttOptions mqtt;                          // checked and completed by finish_mqtt_options()
    SignalSettings signals;                    // scenes, watches, routes (the file only), --state-directory
    std::string config_file;                   // the configuration file (serve_config.h)
    bool config_given = false;                 // by --config: it must exist
    bool config_read = false;                  // it was there and was read
    bool help = false;
    bool version = false;
};

// Reads ADDR:PORT; false with the reason in `error`.
bool parse_listen_address(const std::string& text, ListenAddress& listen, std::string& error);

// One option as given: its name ("--listen") and its value ("" for --help).
struct OptionWord {
    std::string name;
    std::string value;
};

// Splits the command line into its options, "--name=value" and "--name value"
// alike; false on an unknown name or a missing value, with one line in `error`.
bool split_serve_command_line(int argc, char** argv, std::vector<OptionWord>& words, std::string& error);

// Takes one option and its value into `options` (a repeatable one is added
// to those taken before); false with one line in `error`, which names the
// option as the command line does.
bool take_serve_option(const std::string& name, const std::string& value, ServeOptions& options, std::string& error);

// The command line alone (both of the above); false with one line saying what
// is wrong in `error`.
bool parse_serve_options(int argc, char** argv, ServeOptions& options, std::string& error);

// Whether option `name` ("--token-file") names a file or a folder: --config,
// --token-file, --state-directory, --mqtt-password-file, --mqtt-ca.
bool is_path_option(const std::string& name);

// The command line as the installed service is to have it, which the service
// manager starts in another folder: the value of each option that names a
// file or folder (is_path_option) made absolute against the current one,
// each option then its value as a word of its own. False with one line in
// `error`.
bool command_line_for_install(int argc, char** argv, std::vector<std::string>& arguments, std::string& error);

// "127.0.0.1:8261", "[::1]:8261": an address as the log and the messages show it.
std::string address_text(const sockaddr* address);

extern const char kServeUsage[];
