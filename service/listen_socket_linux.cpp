#include "listen_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool start_sockets(std::string&)
{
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
