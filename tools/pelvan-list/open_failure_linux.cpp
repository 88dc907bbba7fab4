// Open failures on Linux: the errno of opening the hidraw node once more.
// The node is the part of the interface path before its last '#'.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "device/hid_linux_path.h"
#include "open_failure.h"

// Explains the errno of a second open, not of the one that failed before, so the text describes
// the node as it is now.
void describe_open_failure(const char* path, char* text, std::size_t size)
{
    char node[4096];
    if (!node_of_interface_path(path, node, sizeof node)) {
        std::snprintf(text, size, "the interface path is too long to name a device node");
        return;
    }

    // Asks for writing as well as reading: a read-only open could succeed where writing is refused
    // and so miss the permission error.
    const int fd = open(node, O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        // The open only serves to get an answer, so the descriptor is closed at once.
        close(fd);
        std::snprintf(text, size, "did not open at first but did on a second try (just plugged in?); run pelvan-list again");
        return;
    }
    // Nothing that could change errno may come between the failed open and this switch.
    switch (errno) {
    case EACCES:
    case EPERM:
        std::snprintf(text, size,
                      "permission denied: this user may not write to %s. Install the udev rule "
                      "70-pelvan-output.rules, then plug the unit in again (see man pelvan-list)",
                      node);
        break;
    case ENOENT:
        std::snprintf(text, size, "no such device node: %s is missing (unplugged just now, or /dev not run by udev)", node);
        break;
    case EBUSY:
        std::snprintf(text, size, "busy: another program holds %s", node);
        break;
    case ENODEV:
    case ENXIO:
        std::snprintf(text, size, "no device behind the node %s: the unit was unplugged or does not answer", node);
        break;
    default:
        // strerror(errno) is evaluated before snprintf runs, so it still sees the error of the
        // open.
        std::snprintf(text, size, "%s: %s", node, std::strerror(errno));
        break;
    }
}
