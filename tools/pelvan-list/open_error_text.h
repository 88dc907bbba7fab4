// Why an interface did not open, in plain words and in the user's language,
// from the error that the HID backend kept (hid_last_open_error): one file
// per platform, as the backends are.
#pragma once

// Writes the reason to standard output, without a line end.
void print_open_error(unsigned long error, const char* path);
