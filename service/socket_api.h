// The socket API's declarations (addresses, inet_pton and inet_ntop, the
// address families, the way to shut a connection in both directions), from
// the platform's own headers: POSIX's on Linux, Winsock's on Windows; and the
// few socket calls the service makes on a connection that a library opened
// (socket_api_linux.cpp, socket_api_win32.cpp).
#pragma once

#include <cstdint>
#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <afunix.h>
constexpr int kShutdownBoth = SD_BOTH;
using HeldSocket = std::uintptr_t;  // SOCKET
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
constexpr int kShutdownBoth = SHUT_RDWR;
using HeldSocket = int;
#endif
constexpr HeldSocket kNoHeldSocket = static_cast<HeldSocket>(-1);

// `fd` is a connected socket as a library hands it out (libmosquitto's
// mosquitto_socket: an int on both platforms).

// A second handle on the connection of `fd`, non-blocking: the connection
// stays open until both are closed. kNoHeldSocket when none can be had.
HeldSocket hold_connection(int fd);
void release_connection(HeldSocket held);

// Waits up to `milliseconds` for `fd` to take more to send.
void wait_until_writable(int fd, int milliseconds);

enum class Arrival { nothing, data, closed, failed };
// Waits up to `milliseconds` for something on `held` and reads and drops what
// came: data, the peer's close (or a reset), nothing yet, or a failure to wait.
Arrival drop_arrivals(HeldSocket held, int milliseconds);

// The words for a socket error as a library reports it in errno (Winsock's
// codes, 10000 and up, on Windows).
std::string socket_error_text(int code);
