/*
 * Does with Winsock what the service needs on a connection that a library opened: it duplicates
 * the handle, waits on it and drops what arrives. The duplicate is switched to non-blocking as it
 * is made, and the later reads rely on that.
 */
#include "socket_api.h"

#include <windows.h>

#include <cstring>

#include "windows_text.h"

HeldSocket hold_connection(int fd)
{
    // Winsock's own duplicate, as another process would take it: the
    // connection lives on until its last handle is closed.
    WSAPROTOCOL_INFOW facts{};
    if (WSADuplicateSocketW(static_cast<SOCKET>(fd), GetCurrentProcessId(), &facts) != 0) return kNoHeldSocket;
    // The three FROM_PROTOCOL_INFO take family, type and protocol from `facts`; child processes do
    // not inherit the handle.
    const SOCKET held = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &facts, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (held == INVALID_SOCKET) return kNoHeldSocket;
    u_long non_blocking = 1;
    ioctlsocket(held, FIONBIO, &non_blocking);
    return held;
}

void release_connection(HeldSocket held)
{
    if (held != kNoHeldSocket) closesocket(held);
}

void wait_until_writable(int fd, int milliseconds)
{
    WSAPOLLFD writable{static_cast<SOCKET>(fd), POLLWRNORM, 0};
    WSAPoll(&writable, 1, milliseconds);
}

Arrival drop_arrivals(HeldSocket held, int milliseconds)
{
    WSAPOLLFD readable{held, POLLRDNORM, 0};
    if (WSAPoll(&readable, 1, milliseconds) == SOCKET_ERROR) return Arrival::failed;
    if ((readable.revents & (POLLRDNORM | POLLHUP | POLLERR)) == 0) return Arrival::nothing;
    char dropped[4096];
    // No flag here keeps recv from waiting: FIONBIO, set in hold_connection, does.
    const int got = recv(held, dropped, sizeof dropped, 0);
    if (got > 0) return Arrival::data;
    if (got == 0 || WSAGetLastError() != WSAEWOULDBLOCK) return Arrival::closed;
    return Arrival::nothing;
}

std::string socket_error_text(int code)
{
    // Codes below WSABASEERR (10000) are plain errno values: 10054 goes to windows_error_text, 2
    // to strerror.
    return code >= WSABASEERR ? windows_error_text(static_cast<unsigned long>(code)) : std::strerror(code);
}
