// The service's listening sockets, apart from the platform: file descriptors
// on Linux, Winsock's SOCKETs on Windows (both what libmicrohttpd takes as
// MHD_OPTION_LISTEN_SOCKET).
#pragma once

#include <cstdint>
#include <string>

struct sockaddr;
struct sockaddr_storage;

#ifdef _WIN32
using ListenSocket = std::uintptr_t;  // SOCKET
#else
using ListenSocket = int;
#endif
constexpr ListenSocket kNoListenSocket = static_cast<ListenSocket>(-1);

// Before the first socket: Windows starts Winsock; Linux raises the limit of
// open files to 4096 where it may. False with the reason.
bool start_sockets(std::string& error);

// A non-blocking stream socket bound to exactly `address` (IPv6 alone for
// [::], so that 0.0.0.0 can be given beside it), listening, not inherited by
// child processes. Linux allows a quick restart (SO_REUSEADDR); Windows lets
// no other program bind the port beside it (SO_EXCLUSIVEADDRUSE). On failure
// kNoListenSocket with the system's words in `error` ("Address already in
// use" on both; Windows adds "(error 10048)"), for the caller's "cannot
// listen on ADDRESS: ...".
ListenSocket open_listener(const sockaddr* address, int length, std::string& error);

// The address a socket is bound to; false when the system cannot say.
bool listener_address(ListenSocket socket, sockaddr_storage& address);

void close_listener(ListenSocket socket);

// How libmicrohttpd waits on the listeners and their connections (its
// MHD_USE_... flag for an internal thread): epoll on Linux; Windows has none.
unsigned http_event_loop_flag();

// Whether each connection has a thread of its own, whose handler waits for
// the unit's worker, rather than one event thread whose connections are
// suspended meanwhile. Windows: the library resumes a suspended connection
// through a loopback socket pair there, whose every call is costly under
// Wine (a third of the wake-ups take 3 ms); Linux keeps its event thread.
bool http_thread_per_connection();
