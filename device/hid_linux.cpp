// HID platform on Linux: hidraw nodes listed through libudev, in its order,
// named by interface paths of the form that hid_linux_path.h holds; the ids
// come from the HID_ID of each node's parent hid device.
#include <fcntl.h>
#include <libudev.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hid_linux_path.h"
#include "hid_platform.h"

struct HidInterfaceSet {
    udev* context;
    udev_enumerate* enumeration;
    udev_list_entry* member;  // the selected member
    unsigned member_index;
};

HidInterfaceSet* hid_get_present_interfaces()
{
    udev* context = udev_new();
    if (context == nullptr) return nullptr;
    udev_enumerate* enumeration = udev_enumerate_new(context);
    if (enumeration == nullptr || udev_enumerate_add_match_subsystem(enumeration, "hidraw") < 0 ||
        udev_enumerate_scan_devices(enumeration) < 0) {
        udev_enumerate_unref(enumeration);
        udev_unref(context);
        return nullptr;
    }
    auto* set = static_cast<HidInterfaceSet*>(std::malloc(sizeof(HidInterfaceSet)));
    if (set == nullptr) {
        udev_enumerate_unref(enumeration);
        udev_unref(context);
        return nullptr;
    }
    *set = {context, enumeration, nullptr, 0};
    return set;
}

bool hid_select_interface(HidInterfaceSet* set, unsigned index)
{
    // Members are asked for in order; walk on from the selected one where possible.
    if (set->member == nullptr || index < set->member_index) {
        set->member = udev_enumerate_get_list_entry(set->enumeration);
        set->member_index = 0;
    }
    while (set->member != nullptr && set->member_index < index) {
        set->member = udev_list_entry_get_next(set->member);
        ++set->member_index;
    }
    return set->member != nullptr;
}

namespace {

// The value of KEY in the uevent file at `file` (a sysfs path), copied into
// `value`; false when the file cannot be read or holds no such key.
bool read_uevent_value(const char* file, const char* key, char* value, std::size_t size)
{
    const int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[4096];
    ssize_t length;
    do length = read(fd, text, sizeof text - 1);
    while (length < 0 && errno == EINTR);
    close(fd);
    if (length <= 0) return false;
    text[length] = '\0';

    const std::size_t key_length = std::strlen(key);
    for (const char* line = text; *line; ) {
        const char* end = std::strchr(line, '\n');
        const std::size_t line_length = end ? static_cast<std::size_t>(end - line) : std::strlen(line);
        if (line_length > key_length && std::strncmp(line, key, key_length) == 0 && line[key_length] == '=') {
            const std::size_t value_length = line_length - key_length - 1;
            if (value_length >= size) return false;
            std::memcpy(value, line + key_length + 1, value_length);
            value[value_length] = '\0';
            return true;
        }
        line += end ? line_length + 1 : line_length;
    }
    return false;
}

}  // namespace

// The node and the ids come straight from two small sysfs files: the hidraw
// device's own uevent (DEVNAME) and that of its parent hid device, which sysfs
// links as "device" (HID_ID). Reading them directly spares the lookup libudev's
// device objects, which resolve every component of both paths again.
char* hid_get_interface_path(HidInterfaceSet* set)
{
    const char* syspath = udev_list_entry_get_name(set->member);
    char file[4096], devname[256], hid_id[64];
    if (std::snprintf(file, sizeof file, "%s/uevent", syspath) >= static_cast<int>(sizeof file)) return nullptr;
    if (!read_uevent_value(file, "DEVNAME", devname, sizeof devname)) return nullptr;

    unsigned bus = 0, vendor = 0, product = 0;
    bool has_ids = false;
    if (std::snprintf(file, sizeof file, "%s/device/uevent", syspath) < static_cast<int>(sizeof file) &&
        read_uevent_value(file, "HID_ID", hid_id, sizeof hid_id))
        has_ids = std::sscanf(hid_id, "%x:%x:%x", &bus, &vendor, &product) == 3;

    return form_interface_path(devname, has_ids, vendor, product);
}

void hid_free_interface_path(char* path) { std::free(path); }

void hid_destroy_interface_set(HidInterfaceSet* set)
{
    udev_enumerate_unref(set->enumeration);
    udev_unref(set->context);
    std::free(set);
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
