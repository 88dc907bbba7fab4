// What the link /sys/class/hidraw/<name> says about its node.
//
// The kernel links each hidraw node's class entry to its device as
// "../../devices/<parents>/BBBB:VVVV:PPPP.NNNN/hidraw/<name>": the device's
// path below /sys (its devpath, from "/devices"), whose last components name
// the hid device (bus, vendor, product, instance in upper-case hex) and the
// node itself. One readlink gives all a listing needs.
#pragma once

#include <cstddef>
#include <cstdint>

struct HidrawLinkTarget {
    std::size_t devpath_offset;  // where the devpath ("/devices/...") starts in the target
    std::size_t node_offset;     // where the node's name starts (to the end of the target)
    std::uint16_t vendor;        // the ids of the hid device, their low 16 bits
    std::uint16_t product;
};

// Reads a link target of `length` bytes (not zero-terminated) found under the
// entry `name` (zero-terminated). False for any other shape: another prefix,
// an empty, "." or ".." component, a hid device name of another form, a last
// component other than `name`, a name not of the form "hidraw<digits>".
bool read_hidraw_link_target(const char* target, std::size_t length, const char* name, HidrawLinkTarget* result);
