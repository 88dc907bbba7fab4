// Emulated hidraw units for end-to-end runs of the real programs.
//
// A HidrawTestbed is a umockdev testbed holding HID interfaces as the kernel
// shows them: a usb device, its interface, a `hid` device (HID_ID, HID_NAME,
// report_descriptor) and a `hidraw` child with a /dev node. Every node has a
// handler of its own that keeps each write() as one record, can fail chosen
// writes with any errno, and answers the report-descriptor ioctls.
//
// The process that holds a testbed must run under umockdev-wrapper
// (enter_mock_environment() re-executes the program under it); the commands
// started by run() see the emulated /sys and /dev through the preload.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Re-executes the running program under umockdev-wrapper unless it already
// runs there. Returns only in the mock environment (or exits on failure).
void enter_mock_environment(int argc, char** argv);

// How an interface's device node is broken.
enum class NodeFault {
    none,
    dangling,  // a symlink to nothing: open() fails with ENOENT
    full,      // a link to /dev/full: every write fails with ENOSPC
    no_device, // a link to a socket: open() fails with ENXIO, as for a node without its device
    directory, // a link to a directory: open() fails with EISDIR, an error of no special meaning
};

struct WriteRecord {
    int unit;                   // interface number, in the order of adding
    int open_number;            // which open of that node the write went through, from 1
    int error;                  // 0: accepted whole; otherwise the errno it failed with
    std::vector<std::uint8_t> bytes;
    long long microseconds;     // when it arrived: CLOCK_MONOTONIC, which every process shares
};

struct RunOptions {
    int copies = 1;             // how many times the command runs
    bool at_once = false;       // start all copies together instead of one after the other
    bool preload = true;        // false: no libumockdev-preload in the command's LD_PRELOAD
    double timeout_seconds = 30; // a run still going then is killed (status 124)
};

struct RunResult {
    int status;                 // exit code; 128 + signal when killed; 124 on timeout; 127 when it did not start
    long long microseconds;     // wall time from start to exit
};

class HidrawTestbed {
public:
    HidrawTestbed();
    ~HidrawTestbed();
    HidrawTestbed(const HidrawTestbed&) = delete;
    HidrawTestbed& operator=(const HidrawTestbed&) = delete;

    // Adds one HID interface and returns its number (0, 1, ...), which is also
    // its hidraw number. `port` names its usb device ("1-4", "3-1.2"; behind a
    // hub's own device "1-1/1-1.2") and so decides where it is listed (by
    // syspath); by default ports follow the order of adding. Ids are shown as
    // the kernel shows them.
    int add_interface(std::uint16_t vendor, std::uint16_t product, const std::string& port = "");
    // Adds `count` interfaces with default ports (256 take about a second).
    void add_interfaces(std::uint16_t vendor, std::uint16_t product, int count);

    // Write number `write_number` (counted per interface from 1, across all its
    // opens; 0 = every write) fails with `error`.
    void fail_write(int unit, int write_number, int error);
    // Write number `write_number` finds the unit gone: the write fails with
    // ENODEV and the whole unit leaves the testbed before the writer returns.
    void unplug_at_write(int unit, int write_number);
    void break_node(int unit, NodeFault fault);
    void set_node_mode(int unit, mode_t mode);
    // Removes the unit now, as if it was pulled out.
    void unplug(int unit);
    // Lets commands that drop root privileges reach the testbed.
    void share_with_others();

    // Runs argv (looked up in PATH) as RunOptions says; one result per copy,
    // in start order.
    std::vector<RunResult> run(const std::vector<std::string>& argv, const RunOptions& options = {});

    // Waits until umockdev has seen every open and close of the runs so far;
    // run() does it before it returns.
    void settle();

    std::vector<WriteRecord> records() const;
    int interface_count() const;
    int opens(int unit) const;          // opens of the unit's node so far
    std::string node(int unit) const;   // "/dev/hidraw<unit>"
    std::string root_dir() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// "00 55 AA 47 00 00 00 00 00"
std::string hex_bytes(const std::vector<std::uint8_t>& bytes);
// "EIO", "ENOSPC", ... for the errnos the fixture knows, else the number; "ok" for 0.
std::string errno_name(int error);
// The inverse: a name or a number; -1 when unknown.
int errno_from_name(const std::string& name);
