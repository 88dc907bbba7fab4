#include "unit_watch.h"

#include <windows.h>

#include "device/hid_platform.h"

namespace {

constexpr DWORD kListEveryMilliseconds = 500;

// FNV-1a over the paths of the present HID interfaces, in Windows' order.
unsigned long long interfaces_digest()
{
    unsigned long long digest = 14695981039346656037ull;
    hid_lock_lookup();
    HidInterfaceSet* set = hid_get_present_interfaces();
    for (unsigned index = 0; set != nullptr && hid_select_interface(set, index); ++index) {
        char* path = hid_get_interface_path(set);
        for (const char* at = path; at != nullptr && *at != '\0'; ++at)
            digest = (digest ^ static_cast<unsigned char>(*at)) * 1099511628211ull;
        digest = (digest ^ 0xFF) * 1099511628211ull;
        hid_free_interface_path(path);
    }
    if (set != nullptr) hid_destroy_interface_set(set);
    hid_unlock_lookup();
    return digest;
}

}  // namespace

// Device notifications (CM_Register_Notification) are not carried out by
// Wine; listing the interfaces again is cheap and works everywhere.
UnitWatch::UnitWatch() : fd_(0), listed_(interfaces_digest()), listed_at_(GetTickCount64()) {}

UnitWatch::~UnitWatch() = default;

// At most one listing each half second, however often it is asked.
bool UnitWatch::changed()
{
    const unsigned long long at = GetTickCount64();
    if (at - listed_at_ < kListEveryMilliseconds) return false;
    listed_at_ = at;
    const unsigned long long now = interfaces_digest();
    if (now == listed_) return false;
    listed_ = now;
    return true;
}

bool UnitWatch::wait_for_change(int milliseconds)
{
    for (DWORD waited = 0; waited < static_cast<DWORD>(milliseconds);) {
        const DWORD step = static_cast<DWORD>(milliseconds) - waited < kListEveryMilliseconds
                               ? static_cast<DWORD>(milliseconds) - waited
                               : kListEveryMilliseconds;
        Sleep(step);
        waited += step;
        if (changed()) return true;
    }
    return false;
}
