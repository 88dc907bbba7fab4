// The service under test: pelvan-serve started on a testbed of emulated
// units, and a real HTTP client (curl) to talk to it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "serve_process.h"

// One pelvan-serve process (serve_process.h), started on 127.0.0.1 with a
// port of its own choosing (it names it in its log), killed at the end
// unless stopped.
class Service : public ServeProcess {
public:
    // Starts the service with these arguments (and "--listen 127.0.0.1:0"
    // unless they give --listen) and waits until it names its address.
    explicit Service(const std::vector<std::string>& arguments = {});
    // Started as systemd starts a socket-activated service: `listening_socket`
    // as descriptor 3, LISTEN_FDS=1 and LISTEN_PID its own; no --listen added.
    Service(const std::vector<std::string>& arguments, int listening_socket);

    // Sends `signal` and waits up to 5 s; the exit status (128 + signal when
    // killed, -1 when still running), and how long it took in `seconds`.
    int stop(int signal, double* seconds = nullptr) { return ServeProcess::stop(signal, 5, seconds); }
};

// Runs argv with its standard output (and standard error, unless not
// `with_errors`) in `log`; waits up to `timeout` seconds; returns the exit
// status (124 on timeout).
int run_to_end(const std::vector<std::string>& argv, std::string* log = nullptr, double timeout = 10,
               bool with_errors = true);

struct Reply {
    int status = 0;       // the HTTP status; 0 when curl got none
    std::string headers;  // as received
    std::string body;
};

// One curl call (curl -s ... ARGUMENTS URL).
Reply curl(const std::vector<std::string>& arguments);
// The value of header `name` (in lower case; matched in any case) in a reply; empty when absent.
std::string header_value(const Reply& reply, const std::string& name);

// `count` POSTs of `body` to /v1/request, all at once, each on its own
// connection: one line "STATUS RETRY-AFTER" per request, in the order the
// answers came. From the loopback address `source` when given ("127.0.0.7"):
// the service takes at most 100 connections from one address.
std::vector<std::string> parallel_posts(const Service& service, const std::string& body, int count,
                                        const std::string& source = "");
// The curl command line that parallel_posts runs.
std::vector<std::string> parallel_posts_command(const Service& service, const std::string& body, int count,
                                                const std::string& source = "");

// Whether `text` is one valid JSON value (RFC 8259), white space around it allowed.
bool is_json(const std::string& text);

// Writes `text` to a new file in a temporary folder with `mode`; its path.
std::string temporary_file(const std::string& text, unsigned mode);

// Open descriptors and resident memory (kB) of a process.
int descriptor_count(pid_t pid);
long resident_kilobytes(pid_t pid);
