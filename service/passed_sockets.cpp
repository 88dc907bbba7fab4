/*
 * Reads the socket activation variables once and prepares the sockets they announce.
 * take_passed_sockets only counts; each descriptor is then checked and adopted by its own call.
 */
#include "passed_sockets.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Whether `text` is a decimal count of at most `limit`, taken into `count`.
bool read_count(const char* text, long limit, long& count)
{
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    // Text after the digits, as in "3x", is refused through `end`.
    count = std::strtol(text, &end, 10);
    return errno == 0 && *end == '\0' && count >= 0 && count <= limit;
}

}  // namespace

bool take_passed_sockets(int& count, std::string& error)
{
    const char* pid_text = std::getenv("LISTEN_PID");
    const char* count_text = std::getenv("LISTEN_FDS");
    long pid = 0, passed = 0;
    bool counted = true;
    count = 0;
    // The variables can be inherited from a parent, so they count only when LISTEN_PID is this
    // very process.
    if (pid_text != nullptr && count_text != nullptr && read_count(pid_text, 0x7FFFFFFF, pid) && pid == getpid()) {
        counted = read_count(count_text, 4096, passed);
        if (counted) count = static_cast<int>(passed);
    }
    // Only after both texts are parsed, since unsetenv may invalidate the pointers from getenv.
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    if (!counted) error = "LISTEN_FDS is not a count";
    return counted;
}

bool is_listening_stream_socket(int fd)
{
    int type = 0, listening = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
    // getsockopt overwrites the length, so it is set again.
    length = sizeof listening;
    return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0;
}

void adopt_passed_socket(int fd)
{
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The flags already set are read and kept.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}
