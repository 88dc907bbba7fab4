// The small HID platform interface that the device algorithm runs on.
//
// One header, one implementation per platform (hid_linux.cpp, hid_win32.cpp),
// chosen when the program is linked; the unit tests link a scripted one.
#pragma once

#include <cstdint>

// An open unit. 0 means "no handle": backends whose own handles can be 0
// (a file descriptor) shift them so that 0 never names an open device.
using HidHandle = std::intptr_t;
constexpr HidHandle kNoHidHandle = 0;

// The set of HID interfaces present at the moment it was taken.
struct HidInterfaceSet;

// Takes the set of present HID interfaces; nullptr when the platform cannot give one.
HidInterfaceSet* hid_get_present_interfaces();

// Selects member `index` (0, 1, 2, ... in the platform's order). False when there
// is no such member or listing failed; the two are not told apart.
bool hid_select_interface(HidInterfaceSet* set, unsigned index);

// The selected member's interface path, zero-terminated, in a buffer of its own
// that the caller gives back with hid_free_interface_path. nullptr when the path
// cannot be read.
char* hid_get_interface_path(HidInterfaceSet* set);
void hid_free_interface_path(char* path);

// Releases the set taken by hid_get_present_interfaces.
void hid_destroy_interface_set(HidInterfaceSet* set);

// Opens an interface path for reading and writing, shared; kNoHidHandle on failure.
HidHandle hid_open_path(const char* path);

// Why the last hid_open_path failed, as the platform said it: errno on Linux,
// GetLastError() on Windows; 0 when it opened. Kept for the programs that explain
// a failure to a person (pelvan-list); the request path never asks.
unsigned long hid_last_open_error();
void hid_close(HidHandle handle);

// One synchronous write of `length` bytes as one output report; true on success.
bool hid_write(HidHandle handle, const std::uint8_t* bytes, std::uint16_t length);

// Blocks the thread for at least `milliseconds`.
void hid_pause(unsigned milliseconds);

// One lookup at a time in the process: find_device holds this lock while it
// opens and closes interfaces and sets the one report length, so that several
// threads may carry out requests for different units.
void hid_lock_lookup();
void hid_unlock_lookup();
