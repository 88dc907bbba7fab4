/*
 * Opens the file once, then checks and reads it through that one descriptor, so a file renamed
 * into its place meanwhile is not the one read.
 */
#include "token_file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool read_service_file(const std::string& path, const char* kind, bool private_only, std::size_t max_bytes,
                       std::string& content, bool& missing, std::string& error)
{
    missing = false;
    const std::string named = std::string("the ") + kind + " " + path;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // ENOENT also covers a missing folder on the way; any other failure, such as a denied
        // open, leaves `missing` false.
        missing = errno == ENOENT;
        error = std::string("cannot read the ") + kind + " " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status{};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        error = named + " is not a regular file";
        return false;
    }
    // 077 picks the group and other bits: 0640 & 077 is 040, refused; 0600 & 077 is 0, accepted.
    if (private_only && (status.st_mode & 077) != 0) {
        close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        error = named + " must be readable by its owner only (mode " + mode + "): chmod 600 " + path;
        return false;
    }
    content.assign(max_bytes, '\0');
    std::size_t length = 0;
    // A read may return less than asked, so it repeats until the end or `max_bytes`. A longer file
    // is cut there without an error.
    while (length < max_bytes) {
        const ssize_t got = read(fd, &content[length], max_bytes - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Kept before close, which may overwrite errno.
            const int failure = errno;
            close(fd);
            error = std::string("cannot read the ") + kind + " " + path + ": " + std::strerror(failure);
            return false;
        }
        if (got == 0) break;
        length += static_cast<std::size_t>(got);
    }
    close(fd);
    content.resize(length);
    return true;
}

