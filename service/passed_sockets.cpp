#include "passed_sockets.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// A decimal count of at most `limit`; -1 for anything else.
long decimal_count(const char* text, long limit)
{
    if (text == nullptr || *text == '\0') return -1;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || value > limit) return -1;
    return value;
}

}  // namespace

int take_passed_sockets()
{
    const char* pid_text = std::getenv("LISTEN_PID");
    const char* count_text = std::getenv("LISTEN_FDS");
    int passed = 0;
    if (pid_text != nullptr && count_text != nullptr && decimal_count(pid_text, 0x7FFFFFFF) == getpid())
        passed = static_cast<int>(decimal_count(count_text, 4096));
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    return passed;
}

bool is_listening_stream_socket(int fd)
{
    int type = 0, listening = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
    length = sizeof listening;
    return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0;
}
