/*
 * Turns the command line into ServeOptions and holds the help text. Parsing runs in two steps:
 * split_serve_command_line cuts argv into name and value pairs without judging the values, then
 * take_serve_option checks one pair and stores it. parse_serve_options chains the two, while
 * command_line_for_install uses the split alone to write the words out again for a registered
 * service. Failures return false with one line in `error`, and what was stored before the bad word
 * stays in the output, so a caller must drop it. address_text is the way back from a socket
 * address to text, for messages and the log.
 */
#include "serve_options.h"

#include <cstdlib>
#include <cstring>

#include "default_paths.h"
#include "http_checks.h"

// The lines of the help that differ on Windows: where the files are by
// default, how the configuration is read again, where the rest is told, the
// service's own words.
#ifdef _WIN32
#define kManual "the user's guide"
// This one stands in the middle of a help line, so its second line carries its own indentation to
// stay in the description column.
#define kCaDefault "cert.pem or certs\\ in\n                       C:\\ProgramData\\pelvan-serve\\ssl"
#define kConfigDefaultLines                                                                                      \
    "                       table for the --mqtt-... ones); default %ProgramData%\\pelvan-serve\\pelvan-serve.toml,\n" \
    "                       if there; an option given here wins over the file; the service manager's\n"      \
    "                       paramchange (sc control pelvan-serve paramchange) reads the file again\n"
// The address is written out here, while serve() listens on kDefaultListen; a change to one needs
// the same change to the other.
#define kListenDefaultLine "                       repeatable; default 127.0.0.1:8261\n"
#define kStateDefaultLine \
    "                       (default %ProgramData%\\pelvan-serve); scenes, signals, watches: " kManual "\n"
#define kServiceLines                                                                                        \
    "\n"                                                                                                     \
    "As a Windows service (state and log in %ProgramData%\\pelvan-serve):\n"                                \
    "  --install-service [OPTION...]  register the service pelvan-serve, started at boot with these options\n" \
    "  --remove-service     stop the service and remove it\n"
#else
#define kManual "pelvan-serve(8)"
#define kCaDefault "the system's"
#define kConfigDefaultLines                                                                                 \
    "                       table for the --mqtt-... ones); default /etc/pelvan-serve/pelvan-serve.toml, if\n" \
    "                       there; an option given here wins over the file; SIGHUP reads the file again\n"
#define kListenDefaultLine "                       repeatable; default 127.0.0.1:8261, or the sockets systemd passes\n"
#define kStateDefaultLine \
    "                       (default /var/lib/pelvan-serve); scenes, signals, watches: " kManual "\n"
#define kServiceLines ""
#endif

// The macros are spliced in by joining adjacent literals, so each must be a plain string literal
// on both platforms, and those that fill whole lines bring their own line ends. serve() prints the
// text with fputs: the percent signs of %ProgramData% would be taken as conversions if it became a
// printf format.
const char kServeUsage[] =
    "Usage: pelvan-serve [--config FILE] [--listen ADDR:PORT]... [--token-file FILE] [--allow-origin ORIGIN]...\n"
    "Switches the warning light over HTTP: POST /v1/request with a command tail as pelvan-output takes it\n"
    "(curl -d 0x261,0x55,1,2,0,0 http://127.0.0.1:8261/v1/request), GET /v1/units, GET /healthz, GET /metrics;\n"
    "signals that stay: PUT and DELETE /v1/signals/NAME, GET /v1/signals, POST /v1/watches/NAME/beat,\n"
    "POST /v1/alertmanager, with the scenes and watches in the configuration file (" kManual ").\n"
    "\n"
    "  --config FILE        the settings below as keys of a TOML file (listen = [\"127.0.0.1:8261\"], an [mqtt]\n"
    kConfigDefaultLines
    "  --listen ADDR:PORT   listen on this address (IPv4 literal, or IPv6 in brackets: [::1]:8261);\n"
    kListenDefaultLine
    "  --token-file FILE    every request needs \"Authorization: Bearer TOKEN\", TOKEN being the file's\n"
    "                       content (at least 16 printable characters; the file readable by its owner\n"
    "                       alone); needed to listen on any address other than loopback\n"
    "  --allow-origin ORIGIN  let web pages from ORIGIN (http://host:port) send requests; repeatable\n"
    "  --state-directory DIR  where the signals and the watches' beats are kept across restarts\n"
    kStateDefaultLine
    kServiceLines
    "\n"
    "Through an MQTT broker as well: requests on PREFIX/request and pelvan/group/NAME/request (QoS 1),\n"
    "results on PREFIX/result, PREFIX/status (online/offline) and PREFIX/units, retained.\n"
    "  --mqtt URL           mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883)\n"
    "  --mqtt-prefix TOPIC  this service's topics; default pelvan/HOSTNAME-TAG (TAG from the machine id)\n"
    "  --mqtt-group NAME    also take the requests of group NAME; repeatable\n"
    "  --mqtt-user USER, --mqtt-password-file FILE  log in (the password on the file's first line,\n"
    "                       the file readable by its owner alone)\n"
    "  --mqtt-ca FILE       the CA certificates for an mqtts:// broker (default: " kCaDefault ")\n"
    "  --mqtt-keepalive SECONDS  how soon a silent broker counts as gone (5-3600; default 30)\n"
    "  --help, --version\n";

namespace {

// Takes decimal digits only, so a sign, a space or a trailing letter is refused, which strtoul
// alone would let through. `port` is already written when the range check fails, so it counts only
// on true.
bool parse_port(const char* text, unsigned& port)
{
    // Five characters hold at most 99999, so the conversion below cannot overflow. Leading zeros
    // count towards the five: "00080" is port 80, "000080" is refused.
    if (*text == '\0' || std::strlen(text) > 5) return false;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    port = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    return port <= 65535;
}

// "http://host[:port]" or "https://...", nothing after the authority.
bool is_origin(const std::string& origin)
{
    std::size_t start;
    if (origin.compare(0, 7, "http://") == 0)
        start = 7;
    else if (origin.compare(0, 8, "https://") == 0)
        start = 8;
    else
        return false;
    // A scheme with no host behind it is refused.
    if (start == origin.size()) return false;
    for (std::size_t i = start; i < origin.size(); ++i) {
        const char c = origin[i];
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
        // refused along with the control characters and the space.
        if (c == '/' || c == '?' || c == '#' || c == '@' || static_cast<unsigned char>(c) <= 0x20) return false;
    }
    return true;
}

}  // namespace

// The IPv6 form has brackets so that the last colon always comes before the port; describe_socket
// in serve_main.cpp cuts the host off at that colon and then strips the brackets.
std::string address_text(const sockaddr* address)
{
    char host[INET6_ADDRSTRLEN] = "";
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        return std::string(host) + ":" + std::to_string(ntohs(v4->sin_port));
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6->sin6_port));
    }
    // parse_listen_address yields only IPv4 and IPv6, so this form is for sockets that were opened
    // elsewhere, such as those systemd passes.
    if (address->sa_family == AF_UNIX) return std::string("unix:") + reinterpret_cast<const sockaddr_un*>(address)->sun_path;
    return "an address of family " + std::to_string(address->sa_family);
}

// Splits host from port, checks the port, then lets inet_pton judge the host. Only literals pass:
// nothing is looked up, so "localhost:8261" is refused, and so is ":8261" with its empty host.
// `listen` is cleared first and is complete only on true.
bool parse_listen_address(const std::string& text, ListenAddress& listen, std::string& error)
{
    listen = ListenAddress{};
    std::string host, port;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        // The size test comes first so that text[close + 1] is never read past the end, as it
        // would be for "[::1]".
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "--listen " + text + ": an IPv6 address goes in brackets before the port, as [::1]:8261";
            return false;
        }
        // For "[::1]:8261" the closing bracket is at index 4: the host is the 3 characters from
        // index 1, "::1", and the port starts at index 6.
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        // First and last colon must be the same one. "::1:8261" fails here, since without brackets
        // nobody can tell where the address ends and the port begins.
        if (colon == std::string::npos || text.find(':') != colon) {
            error = "--listen " + text + ": give ADDR:PORT, as 127.0.0.1:8261 or [::1]:8261";
            return false;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    unsigned port_number = 0;
    if (!parse_port(port.c_str(), port_number)) {
        error = "--listen " + text + ": the port must be a number from 0 to 65535";
        return false;
    }
    // Both pointers view the same storage; the branch that succeeds sets the family, which tells
    // later readers which view holds.
    auto* v4 = reinterpret_cast<sockaddr_in*>(&listen.address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&listen.address);
    if (text[0] != '[' && inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port_number));
        // The size of the family's own structure, not of the whole storage; serve_main.cpp hands
        // it to the listener along with the address.
        listen.length = sizeof *v4;
    } else if (text[0] == '[' && inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port_number));
        listen.length = sizeof *v6;
    } else {
        error = "--listen " + text + ": \"" + host + "\" is not an IPv4 or IPv6 address literal";
        return false;
    }
    listen.host = host;
    // serve() relies on this flag to refuse an address other machines can reach when there is no
    // token.
    listen.loopback = is_loopback_literal(host);
    return true;
}

namespace {

// Whether `name` ("--listen") is an option that takes a value.
bool serve_option_takes_value(const std::string& name)
{
    // The split refuses a name that is neither listed here nor --help or --version, so a new
    // option with a value needs an entry here as well as a branch in take_serve_option.
    return name == "--listen" || name == "--token-file" || name == "--allow-origin" || name == "--config" ||
           name == "--state-directory" || is_mqtt_option(name.c_str());
}

}  // namespace

// An option that names a file or folder but is left out here would keep its relative name in the
// command line registered for the service.
bool is_path_option(const std::string& name)
{
    return name == "--config" || name == "--token-file" || name == "--state-directory" ||
           name == "--mqtt-password-file" || name == "--mqtt-ca";
}

// Accepts "--name value" and "--name=value" alike and gives both the same OptionWord, in the order
// typed. Values are not looked at here, only whether one is present.
bool split_serve_command_line(int argc, char** argv, std::vector<OptionWord>& words, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        std::string value;
        bool has_value = false;
        // The first equals sign splits, so a value may contain more of them: "--mqtt-user=a=b"
        // gives the value "a=b".
        const std::size_t equals = word.find('=');
        if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = word.substr(equals + 1);
            word.resize(equals);
            has_value = true;
        }
        if (word == "-h") word = "--help";
        const bool takes_value = serve_option_takes_value(word);
        if (!takes_value && word != "--help" && word != "--version") {
            error = "unknown argument \"" + word + "\" (see pelvan-serve --help)";
            return false;
        }
        // has_value, not an empty `value`, decides: "--token-file=" counts as given and is left
        // for take_serve_option to refuse, and does not swallow the next word.
        if (takes_value && !has_value) {
            if (i + 1 == argc) {
                error = word + " needs a value";
                return false;
            }
            // The next word is taken whatever it looks like: in "--listen --help" the value is
            // "--help", which then fails as an address.
            value = argv[++i];
        } else if (!takes_value && has_value) {
            error = word + " takes no value";
            return false;
        }
        words.push_back(OptionWord{word, value});
    }
    return true;
}

// Repeatable options add to their list, while single ones overwrite, so the last of several
// --token-file wins. Nothing is cleared here, so values already in `options` stay unless replaced.
bool take_serve_option(const std::string& name, const std::string& given, ServeOptions& options, std::string& error)
{
    std::string value = given;
    if (name == "--listen") {
        ListenAddress listen;
        if (!parse_listen_address(value, listen, error)) return false;
        options.listen.push_back(listen);
    } else if (name == "--token-file") {
        if (value.empty()) {
            error = "--token-file needs a file name";
            return false;
        }
        options.token_file = value;
    } else if (name == "--allow-origin") {
        if (!value.empty() && value.back() == '/') value.pop_back();
        if (!is_origin(value)) {
            error = "--allow-origin " + value + ": give an origin as a browser sends it, as http://example.org:8080";
            return false;
        }
        options.allowed_origins.push_back(value);
    } else if (name == "--state-directory") {
        // A relative name is refused rather than completed from the current folder.
        if (!is_absolute_path(value)) {
            error = "--state-directory needs an absolute folder name";
            return false;
        }
        options.signals.state_directory = value;
    } else if (name == "--config") {
        if (value.empty()) {
            error = "--config needs a file name";
            return false;
        }
        options.config_file = value;
        options.config_given = true;
    } else if (is_mqtt_option(name.c_str())) {
        if (!take_mqtt_option(name.c_str(), value.c_str(), options.mqtt, error)) return false;
    } else if (name == "--help") {
        options.help = true;
    } else if (name == "--version") {
        options.version = true;
    } else {
        // The split has already turned away unknown words, so this answers callers that pass a
        // name of their own.
        error = "unknown argument \"" + name + "\" (see pelvan-serve --help)";
        return false;
    }
    return true;
}

// Handles the command line alone and reads no configuration file. --help does not end the parsing,
// so "--help --listen x" is still an error.
bool parse_serve_options(int argc, char** argv, ServeOptions& options, std::string& error)
{
    std::vector<OptionWord> words;
    if (!split_serve_command_line(argc, argv, words, error)) return false;
    for (const OptionWord& word : words)
        if (!take_serve_option(word.name, word.value, options, error)) return false;
    return true;
}

// Appends to `arguments`, which already holds the program name when main calls it. Each value
// becomes a word of its own, even if it was typed with an equals sign.
bool command_line_for_install(int argc, char** argv, std::vector<std::string>& arguments, std::string& error)
{
    std::vector<OptionWord> words;
    if (!split_serve_command_line(argc, argv, words, error)) return false;
    for (const OptionWord& word : words) {
        arguments.push_back(word.name);
        if (!serve_option_takes_value(word.name)) continue;
        std::string value = word.value;
        // A service does not start in the folder where it was installed, so a relative name must
        // be made absolute now. An empty value is kept as it is, since absolute_path reports
        // failure by an empty result.
        if (is_path_option(word.name) && !value.empty()) {
            value = absolute_path(word.value);
            if (value.empty()) {
                error = word.name + " " + word.value + ": cannot tell the current folder";
                return false;
            }
        }
        arguments.push_back(value);
    }
    return true;
}
