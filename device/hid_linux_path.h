// The Linux interface path: "<device node>#vid_XXXX&pid_YYYY", for example
// "/dev/hidraw0#vid_10f7&pid_0261": the hidraw node, then the vendor and
// product ids of its parent hid device in four lower-case hex digits each; a
// node whose ids are not known gets "<device node>#". Formed and read here only.
#pragma once

#include <cstddef>

// The path of hidraw node `devname` (a /dev path, or a name relative to /dev as
// udev gives it) with the given ids, in a buffer of its own from malloc that the
// caller frees; nullptr when none could be had.
char* form_interface_path(const char* devname, bool has_ids, unsigned vendor, unsigned product);

// Copies the node part of `path` (before its last '#') into `node`; false when
// it does not fit.
bool node_of_interface_path(const char* path, char* node, std::size_t size);
