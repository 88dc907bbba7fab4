// Why a unit's hidraw node did not open, in plain words, from the errno that
// the HID backend kept (hid_last_open_error): said alike by pelvan-list and
// pelvan-serve's unit listing.
#pragma once

#include <cstddef>

// A sentence in the reader's language: pelvan-list's catalogue, or the English
// text as it stands.
using TranslateText = const char* (*)(const char* english);

// Writes the reason for interface path `path` into `text` (cut to `size`).
void describe_open_failure(unsigned long error, const char* path, TranslateText translate, char* text,
                           std::size_t size);
