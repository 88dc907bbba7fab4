// HID platform on Linux: the hidraw nodes listed from sysfs in udev's order
// (hidraw_sysfs_list.h), so a request needs no library beyond libc; named by
// interface paths of the form that hid_linux_path.h holds, with the ids of
// each node's hid device as its name in sysfs gives them.
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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
    return form_interface_path(node.name, true, node.vendor, node.product);
}

void hid_free_interface_path(char* path) { std::free(path); }

void hid_destroy_interface_set(HidInterfaceSet* set)
{
    release_hidraw_nodes(&set->list);
    std::free(set);
}

namespace {
thread_local unsigned long last_open_error;  // each thread its own, as errno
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

namespace {
pthread_mutex_t lookup_lock = PTHREAD_MUTEX_INITIALIZER;  // libc's own: no C++ runtime on the request path
}

void hid_lock_lookup() { pthread_mutex_lock(&lookup_lock); }
void hid_unlock_lookup() { pthread_mutex_unlock(&lookup_lock); }
