// HID platform on Linux: the hidraw nodes listed from sysfs in udev's order
// (hidraw_sysfs_list.h), so a request needs no library beyond libc.
//
// Interface path form: "<device node>#vid_XXXX&pid_YYYY", for example
// "/dev/hidraw0#vid_10f7&pid_0261": the node, then the vendor and product ids
// of the parent hid device in four lower-case hex digits each.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hid_linux_path.h"
#include "hid_platform.h"
#include "hidraw_sysfs_list.h"

namespace {
constexpr char kHidrawClassFolder[] = "/sys/class/hidraw";
}

struct HidInterfaceSet {
    HidrawNodeList list;
    std::size_t selected;
};

HidInterfaceSet* hid_get_present_interfaces()
{
    auto* set = static_cast<HidInterfaceSet*>(std::malloc(sizeof(HidInterfaceSet)));
    if (set == nullptr) return nullptr;
    if (!list_hidraw_nodes(kHidrawClassFolder, &set->list)) {
        std::free(set);
        return nullptr;
    }
    set->selected = 0;
    return set;
}

bool hid_select_interface(HidInterfaceSet* set, unsigned index)
{
    if (index >= set->list.count) return false;
    set->selected = index;
    return true;
}

char* hid_get_interface_path(HidInterfaceSet* set)
{
    const HidrawNode& node = set->list.nodes[set->selected];
    const std::size_t size = sizeof "/dev/" + std::strlen(node.name) + sizeof "#vid_xxxx&pid_xxxx";
    char* path = static_cast<char*>(std::malloc(size));
    if (path == nullptr) return nullptr;
    std::snprintf(path, size, "/dev/%s#vid_%04x&pid_%04x", node.name, node.vendor, node.product);
    return path;
}

void hid_free_interface_path(char* path) { std::free(path); }

void hid_destroy_interface_set(HidInterfaceSet* set)
{
    release_hidraw_nodes(&set->list);
    std::free(set);
}

bool node_of_interface_path(const char* path, char* node, std::size_t size)
{
    const char* separator = std::strrchr(path, '#');
    const std::size_t node_length = separator ? static_cast<std::size_t>(separator - path) : std::strlen(path);
    if (node_length >= size) return false;
    std::memcpy(node, path, node_length);
    node[node_length] = '\0';
    return true;
}

namespace {
unsigned long last_open_error;
}

// Handles are file descriptors shifted by one, so that 0 stays "no handle"
// even when descriptor 0 is free and open() returns it.
HidHandle hid_open_path(const char* path)
{
    char node[4096];
    if (!node_of_interface_path(path, node, sizeof node)) {
        last_open_error = ENAMETOOLONG;
        return kNoHidHandle;
    }

    const int fd = open(node, O_RDWR | O_CLOEXEC);
    last_open_error = fd < 0 ? static_cast<unsigned long>(errno) : 0;
    return fd < 0 ? kNoHidHandle : static_cast<HidHandle>(fd) + 1;
}

unsigned long hid_last_open_error() { return last_open_error; }

void hid_close(HidHandle handle) { close(static_cast<int>(handle - 1)); }

bool hid_write(HidHandle handle, const std::uint8_t* bytes, std::uint16_t length)
{
    ssize_t written;
    do written = write(static_cast<int>(handle - 1), bytes, length);
    while (written < 0 && errno == EINTR);
    return written >= 0;
}

void hid_pause(unsigned milliseconds)
{
    timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) < 0 && errno == EINTR) {
    }
}
