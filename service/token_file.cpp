#include "token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kMinTokenLength = 16;
constexpr std::size_t kMaxTokenLength = 4096;

}  // namespace

bool read_token_file(const std::string& path, std::string& token, std::string& error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot read the token file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status{};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        error = "the token file " + path + " is not a regular file";
        return false;
    }
    if ((status.st_mode & 077) != 0) {
        close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        error = "the token file " + path + " may be read or changed by others (mode " + mode + "): chmod 600 " + path;
        return false;
    }
    char buffer[kMaxTokenLength + 2];
    std::size_t length = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer + length, sizeof buffer - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int failure = errno;
            close(fd);
            error = "cannot read the token file " + path + ": " + std::strerror(failure);
            return false;
        }
        if (got == 0 || (length += static_cast<std::size_t>(got)) == sizeof buffer) break;
    }
    close(fd);
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r')) --length;
    if (length > kMaxTokenLength) {
        error = "the token in " + path + " is longer than 4096 characters";
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (buffer[i] <= 0x20 || buffer[i] >= 0x7F) {
            error = "the token in " + path + " holds a blank or a byte that is not printable ASCII";
            return false;
        }
    }
    if (length < kMinTokenLength) {
        error = "the token in " + path + " is shorter than 16 characters";
        return false;
    }
    token.assign(buffer, length);
    return true;
}
