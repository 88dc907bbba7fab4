// The socket API's declarations (addresses, inet_pton and inet_ntop, the
// address families, the way to shut a connection in both directions), from
// the platform's own headers: POSIX's on Linux, Winsock's on Windows.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <afunix.h>
constexpr int kShutdownBoth = SD_BOTH;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
constexpr int kShutdownBoth = SHUT_RDWR;
#endif
