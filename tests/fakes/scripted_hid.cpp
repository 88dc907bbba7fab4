/*
 * Answers the device code's HID calls from one global script and logs sets, opens, writes, pauses
 * and closes, so a test can compare their order afterwards. A walk takes a set, selects members by
 * index, copies out a path and opens it by that text, then destroys the set. Handles and path
 * buffers are counted up when given out and down when returned, so both counts end at zero when
 * nothing leaks.
 */
#include "scripted_hid.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "device/command_frame.h"
#include "device/device_slots.h"
#include "device/hid_platform.h"

ScriptedHid scripted_hid;

struct HidInterfaceSet {
    unsigned selected;
};

namespace {
// Every call takes it, so that the service's device workers may use the
// script at once (each walk has a set of its own).
std::mutex script_lock;
}

// Takes no lock, so call it only while no worker is using the script.
void reset_scripted_hid()
{
    scripted_hid = ScriptedHid{};
    device_slot_table = DeviceSlotTable{};
    output_report_length = 0;
    command_frame = CommandFrame{};
}

HidInterfaceSet* hid_get_present_interfaces()
{
    std::lock_guard<std::mutex> hold(script_lock);
    if (!scripted_hid.set_available) return nullptr;
    scripted_hid.log.push_back("set");
    return new HidInterfaceSet{0};
}

bool hid_select_interface(HidInterfaceSet* set, unsigned index)
{
    std::lock_guard<std::mutex> hold(script_lock);
    // A scripted failure looks like the end of the list: with listing_fails_at 1 and three
    // interfaces, index 0 is selected and index 1 gives false.
    if (static_cast<int>(index) == scripted_hid.listing_fails_at) return false;
    if (index >= scripted_hid.interfaces.size()) return false;
    set->selected = index;
    return true;
}

char* hid_get_interface_path(HidInterfaceSet* set)
{
    std::lock_guard<std::mutex> hold(script_lock);
    // The index is not checked again here, so a selection must have succeeded first.
    const ScriptedInterface& member = scripted_hid.interfaces[set->selected];
    if (!member.path_readable) return nullptr;
    ++scripted_hid.live_path_buffers;
    return strdup(member.path.c_str());
}

void hid_free_interface_path(char* path)
{
    std::lock_guard<std::mutex> hold(script_lock);
    --scripted_hid.live_path_buffers;
    std::free(path);
}

void hid_destroy_interface_set(HidInterfaceSet* set)
{
    std::lock_guard<std::mutex> hold(script_lock);
    scripted_hid.log.push_back("destroy set");
    delete set;
}

HidHandle hid_open_path(const char* path)
{
    std::lock_guard<std::mutex> hold(script_lock);
    for (const ScriptedInterface& member : scripted_hid.interfaces) {
        if (member.path != path) continue;
        if (!member.opens) break;
        const HidHandle handle = scripted_hid.next_handle++;
        ++scripted_hid.open_handles;
        scripted_hid.log.push_back("open " + member.path + " = " + std::to_string(handle));
        return handle;
    }
    scripted_hid.log.push_back(std::string("open ") + path + " failed");
    return kNoHidHandle;
}

// Every scripted open that fails is refused as the kernel refuses a node
// without write permission.
unsigned long hid_last_open_error() { return 13; /* EACCES */ }

void hid_close(HidHandle handle)
{
    std::lock_guard<std::mutex> hold(script_lock);
    --scripted_hid.open_handles;
    scripted_hid.log.push_back("close " + std::to_string(handle));
}

bool hid_write(HidHandle handle, const std::uint8_t* bytes, std::uint16_t length)
{
    std::lock_guard<std::mutex> hold(script_lock);
    std::string entry = "write " + std::to_string(handle);
    for (std::uint16_t index = 0; index < length; ++index) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", bytes[index]);
        entry += hex;
    }
    scripted_hid.log.push_back(entry);
    // The write is already logged, so failed ones appear too; {false, true} fails the first and
    // lets the second and later ones succeed.
    if (scripted_hid.write_results.empty()) return true;
    const bool result = scripted_hid.write_results.front();
    scripted_hid.write_results.erase(scripted_hid.write_results.begin());
    return result;
}

void hid_pause(unsigned milliseconds)
{
    std::lock_guard<std::mutex> hold(script_lock);
    scripted_hid.log.push_back("pause " + std::to_string(milliseconds));
}

namespace {
// Separate from script_lock because it stays held after hid_lock_lookup returns: with one mutex, a
// hid_open_path before the unlock would lock it twice in one thread.
std::mutex lookup_lock;
}

void hid_lock_lookup() { lookup_lock.lock(); }
void hid_unlock_lookup() { lookup_lock.unlock(); }
