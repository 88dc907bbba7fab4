/*
 * Turns a saved errno value into one translated sentence about the device node, without opening
 * anything itself. The node is cut out of the interface path first, because the messages below
 * name it.
 */
#include <cerrno>
#include <cstring>

#include "device/hid_linux_path.h"
#include "lister_text.h"
#include "open_error_text.h"

void print_open_error(unsigned long error, const char* path)
{
    char node[4096];
    // Without a node there is nothing to name, so this message replaces the one for the error.
    if (!node_of_interface_path(path, node, sizeof node)) {
        print_text(_("the interface path is too long to name a device node"));
        return;
    }
    switch (error) {
    case EACCES:
    case EPERM:
        print_text(_("permission denied: this user may not write to %s. Install the udev rule "
                      "70-pelvan-output.rules, then plug the unit in again (see man pelvan-list)"),
                   node);
        return;
    case ENOENT:
        print_text(_("no such device node: %s is missing (unplugged just now, or /dev not run by udev)"), node);
        return;
    case EBUSY:
        print_text(_("busy: another program holds %s"), node);
        return;
    case ENODEV:
    case ENXIO:
        print_text(_("no device behind the node %s: the unit was unplugged or does not answer"), node);
        return;
    }
    // Any other errno, EIO for example, prints as the node, a colon and strerror's own text.
    print_text("%s: %s", node, std::strerror(static_cast<int>(error)));
}
