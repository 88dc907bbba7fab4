// pelvan-serve's command line:
//   pelvan-serve [--listen ADDR:PORT]... [--token-file FILE] [--allow-origin ORIGIN]...
//                [--mqtt URL [--mqtt-...]...]  (the MQTT options: mqtt_options.h)
// ADDR is an IPv4 or IPv6 literal (IPv6 in brackets: [::1]:8261). Without
// --listen and without sockets from systemd the service listens on
// 127.0.0.1:8261.
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

#include "mqtt_options.h"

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
    bool help = false;
    bool version = false;
};

// Reads ADDR:PORT; false with the reason in `error`.
bool parse_listen_address(const std::string& text, ListenAddress& listen, std::string& error);

// Reads the command line; false with one line saying what is wrong in `error`.
bool parse_serve_options(int argc, char** argv, ServeOptions& options, std::string& error);

// "127.0.0.1:8261", "[::1]:8261": an address as the log and the messages show it.
std::string address_text(const sockaddr* address);

extern const char kServeUsage[];
