// The HTTP side on libmicrohttpd: one daemon per listening socket. On Linux
// each has its own event thread (epoll) and a handler never blocks: a request
// for the device is handed to the queue (request_queue.h) and its connection
// is suspended until the worker's outcome resumes it. On Windows each
// connection has a thread of its own, whose handler waits for the worker's
// outcome (listen_socket.h says why).
#pragma once

#include <string>

#include "http_checks.h"
#include "listen_socket.h"

// Serves HTTP on the listening socket `socket` (already bound and listening)
// under the access rules in force (access_rules_store.h). False, with the
// reason in `error`, when the library cannot start on it.
bool start_http_on_socket(ListenSocket socket, std::string& error);

// Stops taking connections on every socket (the sockets stay open).
void quiesce_http();
// Waits until every request under way has been answered, or `seconds` have
// passed; then ends every daemon and closes its socket.
void stop_http(double seconds);
