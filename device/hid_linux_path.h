// The device node named by a Linux interface path ("<device node>#vid_...").
#pragma once

#include <cstddef>

// Copies the node part of `path` (before its last '#') into `node`; false when
// it does not fit.
bool node_of_interface_path(const char* path, char* node, std::size_t size);
