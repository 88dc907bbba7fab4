/*
 * Joins a node name and ids into an interface path, and cuts such a path back to its node.
 */
#include "hid_linux_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

char* form_interface_path(const char* devname, bool has_ids, unsigned vendor, unsigned product)
{
    const char* dev_prefix = devname[0] == '/' ? "" : "/dev/";
    // sizeof counts the terminator too: "hidraw0" takes 5 + 7 + 19 = 31 bytes.
    const std::size_t size = std::strlen(dev_prefix) + std::strlen(devname) + sizeof "#vid_xxxx&pid_xxxx";
    char* path = static_cast<char*>(std::malloc(size));
    if (path == nullptr) return nullptr;
    // The masks hold each id to four digits, as the buffer size assumes.
    if (has_ids)
        std::snprintf(path, size, "%s%s#vid_%04x&pid_%04x", dev_prefix, devname, vendor & 0xFFFFu, product & 0xFFFFu);
    else
        std::snprintf(path, size, "%s%s#", dev_prefix, devname);
    return path;
}

bool node_of_interface_path(const char* path, char* node, std::size_t size)
{
    const char* separator = std::strrchr(path, '#');
    const std::size_t node_length = separator ? static_cast<std::size_t>(separator - path) : std::strlen(path);
    // Equal length fails too, since the terminator needs a byte; a path without '#' counts whole.
    if (node_length >= size) return false;
    std::memcpy(node, path, node_length);
    node[node_length] = '\0';
    return true;
}
