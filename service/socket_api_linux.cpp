/*
 * Watches and drains a connection that a library opened, through a second descriptor of it, with
 * POSIX calls.
 */
#include "socket_api.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

HeldSocket hold_connection(int fd)
{
    // On failure fcntl returns -1, which is kNoHeldSocket, so the result needs no translation.
    return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

void release_connection(HeldSocket held)
{
    if (held >= 0) close(held);
}

void wait_until_writable(int fd, int milliseconds)
{
    pollfd writable{fd, POLLOUT, 0};
    poll(&writable, 1, milliseconds);
}

Arrival drop_arrivals(HeldSocket held, int milliseconds)
{
    pollfd readable{held, POLLIN, 0};
    if (poll(&readable, 1, milliseconds) < 0) return errno == EINTR ? Arrival::nothing : Arrival::failed;
    if ((readable.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return Arrival::nothing;
    char dropped[4096];
    // The duplicate shares its status flags with `fd`, so this one read is made non-blocking by
    // MSG_DONTWAIT instead.
    const ssize_t got = recv(held, dropped, sizeof dropped, MSG_DONTWAIT);
    if (got > 0) return Arrival::data;
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) return Arrival::closed;
    return Arrival::nothing;
}

std::string socket_error_text(int code)
{
    return std::strerror(code);
}
