// Why a unit's interface path does not open for writing, in plain words.
//
// The shared backend reports only that an open failed; the lister asks the
// platform again, once, to learn the reason. One implementation per platform.
#pragma once

#include <cstddef>

// Writes the reason into `text` (zero-terminated, cut to `size`).
void describe_open_failure(const char* path, char* text, std::size_t size);
