// Why a unit's interface did not open, in plain words, from the error that
// the HID backend kept (hid_last_open_error: errno on Linux, GetLastError()
// on Windows): said alike by pelvan-list and pelvan-serve's unit listing,
// one file per platform (open_failure_linux.cpp, open_failure_win32.cpp).
#pragma once

#include <cstddef>

// A sentence in the reader's language: pelvan-list's catalogue, or the English
// text as it stands.
using TranslateText = const char* (*)(const char* english);

// Writes the reason for interface path `path` into `text` (cut to `size`).
void describe_open_failure(unsigned long error, const char* path, TranslateText translate, char* text,
                           std::size_t size);
