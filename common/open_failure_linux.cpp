#include "open_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "device/hid_linux_path.h"

// Marks a message for pelvan-list's catalogue (po/ko.po); translated where it is used.
#define N_(english) english

namespace {

// The reason's format, with one %s for the node; nullptr where the system's own
// words say it best.
const char* reason_format(unsigned long error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return N_("permission denied: this user may not write to %s. Install the udev rule "
                  "70-pelvan-output.rules, then plug the unit in again (see man pelvan-list)");
    case ENOENT:
        return N_("no such device node: %s is missing (unplugged just now, or /dev not run by udev)");
    case EBUSY:
        return N_("busy: another program holds %s");
    case ENODEV:
    case ENXIO:
        return N_("no device behind the node %s: the unit was unplugged or does not answer");
    }
    return nullptr;
}

}  // namespace

void describe_open_failure(unsigned long error, const char* path, TranslateText translate, char* text,
                           std::size_t size)
{
    char node[4096];
    if (!node_of_interface_path(path, node, sizeof node)) {
        std::snprintf(text, size, "%s", translate(N_("the interface path is too long to name a device node")));
        return;
    }
    if (const char* format = reason_format(error))
        std::snprintf(text, size, translate(format), node);
    else
        std::snprintf(text, size, "%s: %s", node, std::strerror(static_cast<int>(error)));
}
