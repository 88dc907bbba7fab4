// HID platform on Windows: device setup over the HID interface class, units
// opened as files.
//
// Interface paths are the ones that device setup reports, for example
// "\\?\hid#vid_10f7&pid_0261#...#{4d1e55b2-f16f-11cf-88cb-001111000030}".
// Each search has its set in a record of its own on the heap, as does each
// member's path: the service lists the units on one thread while a unit
// worker looks one up on another.
#include <windows.h>
#include <initguid.h>
#include <hidclass.h>
#include <setupapi.h>

#include <cstddef>

#include "common/per_thread.h"

#include "hid_platform.h"

struct HidInterfaceSet {
    HDEVINFO device_info;
    SP_DEVICE_INTERFACE_DATA member;  // the selected member
};

namespace {

PELVAN_PER_THREAD DWORD last_open_error;  // each thread its own, as GetLastError

constexpr std::size_t kPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);

}  // namespace

HidInterfaceSet* hid_get_present_interfaces()
{
    HDEVINFO device_info = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_HID, nullptr, nullptr,
                                                DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (device_info == INVALID_HANDLE_VALUE) return nullptr;
    auto* set = static_cast<HidInterfaceSet*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(HidInterfaceSet)));
    if (set == nullptr) {
        SetupDiDestroyDeviceInfoList(device_info);
        return nullptr;
    }
    set->device_info = device_info;
    return set;
}

bool hid_select_interface(HidInterfaceSet* set, unsigned index)
{
    set->member.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
    return SetupDiEnumDeviceInterfaces(set->device_info, nullptr, &GUID_DEVINTERFACE_HID, index, &set->member) != FALSE;
}

char* hid_get_interface_path(HidInterfaceSet* set)
{
    DWORD required_size = 0;
    SetupDiGetDeviceInterfaceDetailA(set->device_info, &set->member, nullptr, 0, &required_size, nullptr);
    // A size that cannot even hold the record's header means the query failed.
    if (required_size <= kPathOffset) return nullptr;

    auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(HeapAlloc(GetProcessHeap(), 0, required_size));
    if (detail == nullptr) return nullptr;
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    DWORD reported_size = 0;
    if (!SetupDiGetDeviceInterfaceDetailA(set->device_info, &set->member, detail, required_size, &reported_size,
                                          nullptr)) {
        HeapFree(GetProcessHeap(), 0, detail);
        return nullptr;
    }
    return detail->DevicePath;
}

void hid_free_interface_path(char* path)
{
    HeapFree(GetProcessHeap(), 0, path - kPathOffset);
}

void hid_destroy_interface_set(HidInterfaceSet* set)
{
    SetupDiDestroyDeviceInfoList(set->device_info);
    HeapFree(GetProcessHeap(), 0, set);
}

HidHandle hid_open_path(const char* path)
{
    // No flags: every access through the handle is synchronous.
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        last_open_error = GetLastError();
        return kNoHidHandle;
    }
    last_open_error = 0;
    return reinterpret_cast<HidHandle>(handle);
}

unsigned long hid_last_open_error() { return last_open_error; }

void hid_close(HidHandle handle)
{
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

bool hid_write(HidHandle handle, const std::uint8_t* bytes, std::uint16_t length)
{
    DWORD written = 0;
    return WriteFile(reinterpret_cast<HANDLE>(handle), bytes, length, &written, nullptr) != FALSE;
}

void hid_pause(unsigned milliseconds)
{
    Sleep(milliseconds);
}

namespace {
SRWLOCK lookup_lock = SRWLOCK_INIT;
}

void hid_lock_lookup() { AcquireSRWLockExclusive(&lookup_lock); }
void hid_unlock_lookup() { ReleaseSRWLockExclusive(&lookup_lock); }
