// pelvan-serve: the warning light over HTTP, a long-running service on the
// same device layer as pelvan-output (serve_options.h has the command line,
// http_routes.h the paths, http_answers.h the statuses).
//
// Start-up errors print one line on standard error (and, on Windows, in the
// log file where it is open: the only trace a service started by the service
// manager leaves) and end with status 1 (2 for a bad command line or
// configuration file). SIGTERM or SIGINT: stop
// accepting, finish what is queued (refusing what is left after about a
// second), exit 0. SIGHUP: read the configuration again (serve_reload.h).
// Other signals that would end it are ignored.
#include <cstdio>
#include <string>
#include <vector>

#include "access_rules_store.h"
#include "http_checks.h"
#include "http_server.h"
#include "listen_socket.h"
#include "log_sink.h"
#include "mqtt_client.h"
#include "narrow_file_name.h"
#include "passed_sockets.h"
#include "request_queue.h"
#include "serve_config.h"
#include "serve_options.h"
#include "serve_reload.h"
#include "service_control.h"
#include "service_log.h"
#include "signal_keeper.h"
#include "token_file.h"

namespace {

// How long answers still going out get once every queued request is carried
// out (request_queue.h bounds that).
constexpr double kSendAnswersSeconds = 0.5;

int fail(const std::string& message, int status = 1)
{
    write_log_line(message.c_str());
    return status;
}

// Opens a listening socket on `listen`; kNoListenSocket with the reason in `error`.
ListenSocket open_listener(const ListenAddress& listen, std::string& error)
{
    const sockaddr* address = reinterpret_cast<const sockaddr*>(&listen.address);
    std::string why;
    const ListenSocket socket = open_listener(address, static_cast<int>(listen.length), why);
    if (socket == kNoListenSocket) error = "cannot listen on " + address_text(address) + ": " + why;
    return socket;
}

struct BoundSocket {
    ListenSocket fd;
    std::string text;  // its address, for the log
    std::string host;  // its address literal, for the Host check
    bool loopback;
};

// What a socket is bound to (it may come from systemd).
BoundSocket describe_socket(ListenSocket fd)
{
    BoundSocket bound{fd, "", "", false};
    sockaddr_storage storage{};
    if (!listener_address(fd, storage)) {
        bound.text = "socket " + std::to_string(fd);
        return bound;
    }
    const sockaddr* address = reinterpret_cast<const sockaddr*>(&storage);
    bound.text = address_text(address);
    if (address->sa_family == AF_UNIX) {
        bound.loopback = true;  // only this machine reaches it
    } else if (address->sa_family == AF_INET || address->sa_family == AF_INET6) {
        const std::size_t colon = bound.text.rfind(':');
        bound.host = bound.text.substr(0, colon);
        if (!bound.host.empty() && bound.host[0] == '[') bound.host = bound.host.substr(1, bound.host.size() - 2);
        bound.loopback = is_loopback_literal(bound.host);
    }
    return bound;
}

// The service itself, run by run_service (service_control.h).
int serve(int argc, char** argv)
{
    ServeOptions options;
    std::string error;
    ReloadBase reload{argc, argv, {}, {}};
    if (!load_serve_options(argc, argv, options, error, &reload.started_with)) return fail(error, 2);
    if (options.help) {
        std::fputs(kServeUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("pelvan-serve %s\n", PELVAN_VERSION);
        return 0;
    }

    AccessRules rules;
    if (!options.token_file.empty() && !read_token_file(options.token_file, rules.token, error)) return fail(error);
    rules.allowed_origins = options.allowed_origins;
    if (!finish_mqtt_options(options.mqtt, error)) return fail(error);
    // libmosquitto opens the CA file by a narrow name (on Windows, in the code page).
    if (!options.mqtt.ca_file.empty() && !narrow_file_name(options.mqtt.ca_file, "MQTT certificate file",
                                                           options.mqtt.ca_file_for_library, error))
        return fail(error, 2);

    if (!start_sockets(error)) return fail(error);
    // The sockets systemd passes, then those of --listen; the default only
    // when there are neither.
    std::vector<BoundSocket> sockets;
    int passed = 0;
    if (!take_passed_sockets(passed, error)) return fail("cannot take the sockets systemd passes: " + error);
    for (int fd = kFirstPassedSocket; fd < kFirstPassedSocket + passed; ++fd) {
        if (!is_listening_stream_socket(fd))
            return fail("descriptor " + std::to_string(fd) + " from systemd is not a listening stream socket");
        adopt_passed_socket(fd);
        sockets.push_back(describe_socket(static_cast<ListenSocket>(fd)));
    }
    if (sockets.empty() && options.listen.empty()) {
        ListenAddress fallback;
        parse_listen_address(kDefaultListen, fallback, error);
        options.listen.push_back(fallback);
    }
    // Refused before any socket is opened: without a token only this machine may ask.
    for (const ListenAddress& listen : options.listen) {
        if (!listen.loopback && rules.token.empty())
            return fail("listening on " + address_text(reinterpret_cast<const sockaddr*>(&listen.address)) +
                        " needs --token-file: without a token only loopback addresses are served");
    }
    for (const BoundSocket& bound : sockets) {
        if (!bound.loopback && rules.token.empty())
            return fail("the socket on " + bound.text + " from systemd is not loopback and needs --token-file");
    }
    for (const ListenAddress& listen : options.listen) {
        const ListenSocket fd = open_listener(listen, error);
        if (fd == kNoListenSocket) return fail(error);
        sockets.push_back(describe_socket(fd));
    }
    for (const BoundSocket& bound : sockets) {
        if (!bound.host.empty()) rules.listen_hosts.push_back(bound.host);
        if (!bound.loopback) reload.remote_sockets.push_back(bound.text);
    }
    set_access_rules(rules);

    // Before any thread starts, so that every thread inherits how stops come.
    prepare_stop_and_reload();

    start_request_worker();
    if (!start_signal_keeper(options.signals, error)) {
        stop_request_worker();
        return fail(error, 2);
    }
    // A start that fails from here on first stops what runs: a thread left
    // running at exit would end the process abruptly, not with this status.
    auto fail_running = [](const std::string& message) {
        stop_signal_keeper();
        stop_request_worker();
        stop_http(0);
        return fail(message);
    };
    std::string listening;
    for (const BoundSocket& bound : sockets) {
        if (!start_http_on_socket(bound.fd, error)) return fail_running("cannot serve " + bound.text + ": " + error);
        listening += (listening.empty() ? "" : ", ") + bound.text;
    }
    if (options.config_read) log_line("settings from %s", log_as_given(options.config_file).c_str());
    log_line("started, listening on %s%s", listening.c_str(),
             rules.token.empty() ? "" : " (requests need the token)");
    // The MQTT client connects in the background: an unreachable broker does not stop HTTP.
    if (options.mqtt.enabled && !start_mqtt_client(options.mqtt, options.signals.state_directory, error))
        return fail_running(error);

    report_running();
    const char* why = "";
    while (wait_for_stop_or_reload(&why) == ServiceEvent::reload) reload_settings(reload);
    log_line("stopping (%s)", why);
    report_stopping(2);
    quiesce_http();
    // No more MQTT requests; those it took are in the queue and are carried out.
    stop_mqtt_client();
    stop_signal_keeper();
    stop_request_worker();
    stop_http(kSendAnswersSeconds);
    log_line("stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const ServiceCommand command = read_service_command(argc, argv);
    std::string error;
    if (command.action == ServiceAction::install) {
        // The options are checked as a start would check them, before anything is registered.
        ServeOptions options;
        if (!load_serve_options(command.argc, command.argv, options, error, nullptr)) return fail(error, 2);
        std::vector<std::string> arguments{command.argv[0]};
        if (!command_line_for_install(command.argc, command.argv, arguments, error)) return fail(error, 2);
        std::vector<char*> words;
        for (std::string& argument : arguments) words.push_back(&argument[0]);
        ServiceCommand installed = command;
        installed.argc = static_cast<int>(words.size());
        installed.argv = words.data();
        if (!install_service(installed, error)) return fail(error);
        return 0;
    }
    if (command.action == ServiceAction::remove) return remove_service(error) ? 0 : fail(error);
    return run_service(command, serve);
}
