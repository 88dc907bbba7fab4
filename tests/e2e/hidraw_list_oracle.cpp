// Lists the hidraw nodes twice, through libudev and through the programs' own
// backend (the sysfs lister), and requires the same nodes in the same order
// with the same interface paths. libudev's side forms the path from its
// device objects: the node's devnode and its hid parent's HID_ID.
//
// Usage: hidraw_list_oracle [--print]
// Exit 0: "same: N nodes" (with --print first one line per node: its devpath
// and its interface path). Exit 1: where the listings part, with the devpath
// and the interface path each side has there. Exit 2: libudev cannot list.
#include <libudev.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/hid_platform.h"
#include "device/hidraw_sysfs_list.h"

namespace {

struct Listed {
    std::string devpath;
    std::string path;
};

std::string udev_interface_path(udev_device* device)
{
    const char* node = udev_device_get_devnode(device);
    std::string path = node ? node : "(no node)";
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
    const char* hid_id = hid ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
    unsigned bus, vendor, product;
    if (hid_id == nullptr || std::sscanf(hid_id, "%x:%x:%x", &bus, &vendor, &product) != 3) return path + "#";
    char ids[32];
    std::snprintf(ids, sizeof ids, "#vid_%04x&pid_%04x", vendor & 0xFFFFu, product & 0xFFFFu);
    return path + ids;
}

bool list_with_udev(std::vector<Listed>& listed)
{
    udev* context = udev_new();
    udev_enumerate* enumeration = context ? udev_enumerate_new(context) : nullptr;
    if (enumeration == nullptr || udev_enumerate_add_match_subsystem(enumeration, "hidraw") < 0 ||
        udev_enumerate_scan_devices(enumeration) < 0)
        return false;
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration))
    {
        const char* syspath = udev_list_entry_get_name(entry);
        udev_device* device = udev_device_new_from_syspath(context, syspath);
        const char* devpath = device ? udev_device_get_devpath(device) : syspath;
        listed.push_back({devpath, device ? udev_interface_path(device) : "(gone)"});
        udev_device_unref(device);
    }
    udev_enumerate_unref(enumeration);
    udev_unref(context);
    return true;
}

// The backend's listing: the devpaths from the lister, the paths from the
// platform interface that the programs use (taken right after, in the same order).
bool list_with_backend(std::vector<Listed>& listed)
{
    HidrawNodeList nodes;
    if (!list_hidraw_nodes("/sys/class/hidraw", &nodes)) return false;
    HidInterfaceSet* set = hid_get_present_interfaces();
    if (set == nullptr) return false;
    for (unsigned index = 0; hid_select_interface(set, index); ++index) {
        char* path = hid_get_interface_path(set);
        listed.push_back({index < nodes.count ? nodes.nodes[index].devpath : "(not listed)", path ? path : "(no path)"});
        hid_free_interface_path(path);
    }
    hid_destroy_interface_set(set);
    release_hidraw_nodes(&nodes);
    return true;
}

std::string describe(const std::vector<Listed>& listed, std::size_t index)
{
    if (index >= listed.size()) return "nothing (its list has ended)";
    return listed[index].devpath + " (" + listed[index].path + ")";
}

}  // namespace

int main(int argc, char** argv)
{
    const bool print = argc > 1 && std::strcmp(argv[1], "--print") == 0;
    std::vector<Listed> by_udev, by_backend;
    if (!list_with_udev(by_udev)) {
        std::fprintf(stderr, "hidraw_list_oracle: libudev cannot list the hidraw devices\n");
        return 2;
    }
    if (!list_with_backend(by_backend)) {
        std::printf("differ: the backend cannot list the hidraw devices; libudev lists %zu\n", by_udev.size());
        return 1;
    }
    const std::size_t longer = by_udev.size() > by_backend.size() ? by_udev.size() : by_backend.size();
    for (std::size_t i = 0; i < longer; ++i) {
        if (i < by_udev.size() && i < by_backend.size() && by_udev[i].devpath == by_backend[i].devpath &&
            by_udev[i].path == by_backend[i].path)
            continue;
        std::printf("differ at position %zu of %zu (libudev) and %zu (backend):\n  libudev: %s\n  backend: %s\n", i,
                    by_udev.size(), by_backend.size(), describe(by_udev, i).c_str(), describe(by_backend, i).c_str());
        return 1;
    }
    if (print)
        for (const Listed& node : by_backend) std::printf("%s %s\n", node.devpath.c_str(), node.path.c_str());
    std::printf("same: %zu nodes\n", by_udev.size());
    return 0;
}
