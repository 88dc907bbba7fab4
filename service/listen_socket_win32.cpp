/*
 * Opens, names and closes the listening sockets through Winsock, which start_sockets must have
 * started first. Handles are cast between SOCKET and ListenSocket at the edges, and failures are
 * reported in Windows' own words. It also has the HTTP side give each connection a thread.
 */
#include "listen_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <microhttpd.h>

#include "windows_text.h"

bool start_sockets(std::string& error)
{
    WSADATA data{};
    // WSAStartup returns its error code itself; WSAGetLastError cannot be asked before Winsock
    // runs.
    const int started = WSAStartup(MAKEWORD(2, 2), &data);
    if (started != 0) {
        error = "cannot start Windows' sockets: " + windows_error_text(static_cast<unsigned long>(started));
        return false;
    }
    return true;
}

ListenSocket open_listener(const sockaddr* address, int length, std::string& error)
{
    const SOCKET socket = WSASocketW(address->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        error = windows_error_text(static_cast<unsigned long>(WSAGetLastError()));
        return kNoListenSocket;
    }
    // Windows would otherwise let another program bind the same port (with
    // SO_REUSEADDR) and take some of the connections.
    const BOOL on = TRUE;
    // Set before bind(), where the claim on the port takes effect.
    setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    if (address->sa_family == AF_INET6)
        setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on), sizeof on);
    u_long non_blocking = 1;
    // The chain stops at the first call that fails, so the error read below is that call's.
    if (bind(socket, address, length) != 0 || listen(socket, SOMAXCONN) != 0 ||
        ioctlsocket(socket, FIONBIO, &non_blocking) != 0) {
        // Read before closesocket, which may replace the last error.
        error = windows_error_text(static_cast<unsigned long>(WSAGetLastError()));
        closesocket(socket);
        return kNoListenSocket;
    }
    return static_cast<ListenSocket>(socket);
}

bool listener_address(ListenSocket socket, sockaddr_storage& address)
{
    int length = sizeof address;
    return getsockname(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

void close_listener(ListenSocket socket)
{
    closesocket(static_cast<SOCKET>(socket));
}

unsigned http_event_loop_flag()
{
    // Leaves the choice of polling call to the library.
    return MHD_USE_AUTO_INTERNAL_THREAD;
}

bool http_thread_per_connection()
{
    return true;
}
