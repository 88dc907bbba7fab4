#include "token_file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool read_private_file(const std::string& path, std::size_t max_bytes, std::string& content, std::string& error)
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
    content.assign(max_bytes, '\0');
    std::size_t length = 0;
    while (length < max_bytes) {
        const ssize_t got = read(fd, &content[length], max_bytes - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int failure = errno;
            close(fd);
            error = "cannot read the token file " + path + ": " + std::strerror(failure);
            return false;
        }
        if (got == 0) break;
        length += static_cast<std::size_t>(got);
    }
    close(fd);
    content.resize(length);
    return true;
}
