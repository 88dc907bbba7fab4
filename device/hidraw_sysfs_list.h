// The hidraw nodes of this machine, listed from sysfs in udev's order.
//
// One readdir of the class folder (/sys/class/hidraw) and one readlink per
// entry: each link's target names the node's devpath, the node and the ids
// of its hid device (hidraw_link_target.h). The nodes are sorted by devpath
// as udev sorts (sysfs_path_order.h), so a listing here and one through
// libudev give the same nodes in the same order.
#pragma once

#include <cstddef>
#include <cstdint>

struct HidrawNode {
    const char* devpath;     // "/devices/.../0003:10F7:0261.0001/hidraw/hidraw0"
    const char* name;        // "hidraw0": the end of the devpath
    std::uint16_t vendor;    // of the hid device
    std::uint16_t product;
};

struct HidrawNodeList {
    HidrawNode* nodes;       // `count` nodes in udev's order
    std::size_t count;
    char* text;              // the devpaths the nodes point into
};

// Lists the nodes linked in `class_folder` into `list`, which the caller gives
// back with release_hidraw_nodes. An entry that vanishes before its link is
// read, or whose link has another shape, is left out. True with an empty list
// when the folder does not exist (no hidraw support loaded); false, with an
// empty list, when it cannot be read or memory runs out.
bool list_hidraw_nodes(const char* class_folder, HidrawNodeList* list);
void release_hidraw_nodes(HidrawNodeList* list);
