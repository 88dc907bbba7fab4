/*
 * Opens, names and closes the listening sockets with POSIX calls, and reports failures in errno's
 * words. It also tells the HTTP side to run on one epoll thread rather than a thread for each
 * connection.
 */
#include "listen_socket.h"

#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool start_sockets(std::string&)
{
    // Room for the connection limit and the idle clients it admits.
    rlimit limit{};
    // Raising the limit is an attempt only: on failure the old limit stays and the start goes on.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;
    const rlim_t wanted = 4096;
    if (limit.rlim_cur >= wanted) return true;
    // The soft limit may not pass the hard one: a hard limit of 2048 gives 2048, an unlimited one
    // 4096.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    return true;
}

ListenSocket open_listener(const sockaddr* address, int length, std::string& error)
{
    const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return kNoListenSocket;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (address->sa_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(fd, address, static_cast<socklen_t>(length)) != 0 || listen(fd, SOMAXCONN) != 0) {
        // Read before close(), which may change errno.
        error = std::strerror(errno);
        close(fd);
        return kNoListenSocket;
    }
    return fd;
}

bool listener_address(ListenSocket socket, sockaddr_storage& address)
{
    socklen_t length = sizeof address;
    return getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

void close_listener(ListenSocket socket)
{
    close(socket);
}

unsigned http_event_loop_flag()
{
    return MHD_USE_EPOLL_INTERNAL_THREAD;
}

bool http_thread_per_connection()
{
    return false;
}
