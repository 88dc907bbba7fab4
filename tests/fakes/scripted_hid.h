// A scripted HID platform for the device algorithm's unit tests: the present
// interfaces are a list the test sets up, and every call is logged in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScriptedInterface {
    std::string path;
    bool opens = true;
    bool path_readable = true;
};

struct ScriptedHid {
    bool set_available = true;          // false: the platform gives no set at all
    int listing_fails_at = -1;          // member index at which listing fails
    std::vector<ScriptedInterface> interfaces;
    std::vector<bool> write_results;    // consumed one per write; true once exhausted

    // "pause 20", "set", "open <path> = <handle>", "open <path> failed",
    // "close <handle>", "write <handle> <hex bytes>", "destroy set"
    std::vector<std::string> log;
    std::intptr_t next_handle = 1;
    int open_handles = 0;
    int live_path_buffers = 0;
};

extern ScriptedHid scripted_hid;

// Clears the script, the log and every process-wide device state.
void reset_scripted_hid();
