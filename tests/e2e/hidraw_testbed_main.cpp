// hidraw_testbed: runs a command against emulated hidraw units and reports
// every write that reaches them. For shell scripts (the install and Wine
// suites, the benchmarks); it re-executes itself under umockdev-wrapper when
// needed. `hidraw_testbed --help` prints its options (kUsage below).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hidraw_testbed.h"

namespace {

// The option loop in main is written by hand and takes nothing from this text, so an option added
// or changed there must be changed here as well.
const char kUsage[] =
    "Usage: hidraw_testbed [OPTION...] [--] COMMAND [ARG...]\n"
    "Runs COMMAND against emulated hidraw units (with LD_PRELOAD=libumockdev-preload.so.0\n"
    "and UMOCKDEV_DIR set) and, once every run has ended, writes what reached them.\n"
    "\n"
    "Interfaces, numbered 0, 1, ... in the order given; interface N has the node\n"
    "/dev/hidrawN. They are listed (udev's order) by the syspath of their usb\n"
    "device, which follows the order given unless --hid names a port.\n"
    "  --hid VID:PID[@PORT]   add one HID interface, ids in hex (10f7:0261); PORT\n"
    "                         names its usb device (\"1-10\" is listed before \"1-2\";\n"
    "                         \"1-1/1-1.4\" lies behind the device 1-1, a hub)\n"
    "  --hids COUNT:VID:PID   add COUNT such interfaces (256 take about a second)\n"
    "Faults, each for the interface added last:\n"
    "  --fail-write N:ERRNO   its Nth write (from 1, over all its opens; \"*\" =\n"
    "                         every write) fails with ERRNO (EIO, ENOSPC, 28, ...)\n"
    "  --unplug-at-write N    its Nth write fails with ENODEV and the whole unit\n"
    "                         leaves the testbed before the writer returns\n"
    "  --node dangling|full|no-device|directory\n"
    "                         its node is a dangling symlink (open: ENOENT), a\n"
    "                         link to /dev/full (write: ENOSPC), to a socket\n"
    "                         (open: ENXIO) or to a directory (open: EISDIR); no\n"
    "                         writes are seen\n"
    "  --mode OCTAL           the mode of its node (0600 keeps out unprivileged runs)\n"
    "  --unplugged            remove it again before the command runs\n"
    "Running:\n"
    "  --runs N               run the command N times, one after the other\n"
    "  --at-once              start the N runs together\n"
    "  --timeout SECONDS      kill a run still going after this long (status 124;\n"
    "                         default 30)\n"
    "  --no-preload           leave libumockdev-preload out of the command's\n"
    "                         LD_PRELOAD; UMOCKDEV_DIR stays set, so processes it\n"
    "                         starts with the preload still see the testbed\n"
    "  --shared               open the testbed to commands that drop root\n"
    "                         (setpriv --reuid=65534 --regid=65534 --clear-groups ...):\n"
    "                         files readable, ioctl sockets writable, nodes 0666\n"
    "                         unless --mode chose theirs\n"
    "Output, written when every run has ended:\n"
    "  --records FILE         one line per write(), in arrival order:\n"
    "                         \"<interface> <hex bytes>\", e.g. \"0 00 55 AA 47 00 00 00 00 00\";\n"
    "                         default: standard output\n"
    "  --events FILE          one line per write, \"write <interface> <open> <ok|ERRNO> <hex bytes>\"\n"
    "                         (<open>: which open of the node, from 1), then one\n"
    "                         line per interface, \"opens <interface> <count>\"\n"
    "  --write-times FILE     one line per write, \"<interface> <microseconds> <hex bytes>\"\n"
    "                         (when it arrived: CLOCK_MONOTONIC, which every process shares)\n"
    "  --status FILE          one line per run in start order: \"<status> <microseconds>\"\n"
    "                         (wall time from start to exit)\n"
    "  --help                 print this and exit\n"
    "Exit status: the status of the last run: its exit code, 128 + signal when\n"
    "killed, 124 on timeout, 127 when it could not start; 125 for errors of the\n"
    "testbed itself (bad options, umockdev failures).\n";

// Ends the program with 125, the status set aside for the testbed's own errors, so a script can
// tell a bad option from 124 (timeout) or 127 (command did not start). Because it does not return,
// callers go on after a failed check without an else branch or an error value.
[[noreturn]] void usage_error(const std::string& message)
{
    std::fprintf(stderr, "hidraw_testbed: %s\n(hidraw_testbed --help lists the options)\n", message.c_str());
    std::exit(125);
}

// Turns the whole text into a number or ends the program; `what` names the value in the message.
// Ranges are left to the callers, because each option has its own.
unsigned long parse_number(const std::string& text, int base, const char* what)
{
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old value left there
    // would make a good number look bad.
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, base);
    // Leftover characters mean the text was not a plain number ("12x" stops at the x). Empty text
    // needs its own test: strtoul then returns 0 with `end` at the terminator, which would pass
    // for a valid zero.
    if (text.empty() || *end != '\0' || errno != 0) usage_error(std::string("bad ") + what + ": " + text);
    return value;
}

// "10f7:0261" into vendor and product.
void parse_ids(const std::string& text, std::uint16_t& vendor, std::uint16_t& product)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) usage_error("ids must read VID:PID: " + text);
    const unsigned long v = parse_number(text.substr(0, colon), 16, "vendor id");
    const unsigned long p = parse_number(text.substr(colon + 1), 16, "product id");
    // Tested before the casts, which would otherwise drop the high bits: 110f7 would quietly
    // become 10f7. The test is on the value, so a shorter id such as 261 is accepted and means
    // 0261.
    if (v > 0xFFFF || p > 0xFFFF) usage_error("ids have four hex digits: " + text);
    vendor = static_cast<std::uint16_t>(v);
    product = static_cast<std::uint16_t>(p);
}

// An empty path stands for standard output, which main uses for the records alone. Any other file
// is created or emptied at once, and failure to open it ends the program.
FILE* open_output(const std::string& path)
{
    if (path.empty()) return stdout;
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) usage_error("cannot write " + path + ": " + std::strerror(errno));
    return file;
}

}  // namespace

int main(int argc, char** argv)
{
    // Answered before the mock environment is entered, so the help can be read without
    // umockdev-wrapper. It is recognised here only as the sole argument.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // This may start the program again from the top of main, so it comes before the testbed is
    // built and before any output file is opened; work done earlier would be done twice.
    enter_mock_environment(argc, argv);

    HidrawTestbed testbed;
    RunOptions options;
    std::string records_path, events_path, status_path, times_path;
    // Only noted while options are read and applied after the loop, when every interface has been
    // added and every --mode is known.
    bool shared = false;
    // The interface that the fault options act on; -1 until the first --hid or --hids.
    int last = -1;
    // Units to remove once all options are read, so that further fault options for the same
    // interface still find it in place.
    std::vector<int> unplugged;

    int i = 1;
    // Returns the argument after the option and leaves `i` on it, so that the loop's own ++i moves
    // on to the next option. With "--runs 3 cmd", `i` goes from 1 to 2 here and the loop then
    // takes it to 3, the command. The bound test keeps argv[argc], a null pointer, from being made
    // into a string.
    auto value = [&](const char* option) -> std::string {
        if (i + 1 >= argc) usage_error(std::string(option) + " needs a value");
        return argv[++i];
    };
    auto last_interface = [&](const char* option) {
        if (last < 0) usage_error(std::string(option) + " needs an interface before it (--hid)");
        return last;
    };

    // Options take effect in the order given, since the interface and fault options call the
    // testbed straight away. When the loop ends, `i` is the index of the command.
    for (; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--") {
            // Steps past the separator, because break skips the loop's ++i; the command that
            // follows may then itself begin with "--".
            ++i;
            break;
        }
        // The first argument without a leading "--" starts the command, so the command's own
        // options are never read as ours. A single dash is enough to end the options.
        if (option.compare(0, 2, "--") != 0) break;

        if (option == "--hid") {
            const std::string option_value = value("--hid");
            const std::size_t at = option_value.find('@');
            std::uint16_t vendor, product;
            // Without an "@", `at` is npos and substr takes the whole value. parse_ids either sets
            // both ids or does not return, so they are never read unset.
            parse_ids(option_value.substr(0, at), vendor, product);
            last = testbed.add_interface(vendor, product, at == std::string::npos ? "" : option_value.substr(at + 1));
        } else if (option == "--hids") {
            const std::string option_value = value("--hids");
            // The first colon ends the count; the rest, as in "250:046d:c52b", keeps its own colon
            // for parse_ids.
            const std::size_t colon = option_value.find(':');
            if (colon == std::string::npos) usage_error("--hids needs COUNT:VID:PID");
            const unsigned long count = parse_number(option_value.substr(0, colon), 10, "count");
            std::uint16_t vendor, product;
            parse_ids(option_value.substr(colon + 1), vendor, product);
            if (count == 0 || count > 4096) usage_error("--hids count out of range: " + option_value);
            testbed.add_interfaces(vendor, product, static_cast<int>(count));
            // Numbers follow the order of adding, so this is the newest of the batch: after a
            // first "--hids 3:...", `last` is 2 and a following fault option touches interface 2
            // alone.
            last = testbed.interface_count() - 1;
        } else if (option == "--fail-write") {
            const std::string option_value = value("--fail-write");
            const std::size_t colon = option_value.find(':');
            if (colon == std::string::npos) usage_error("--fail-write needs N:ERRNO");
            const std::string which = option_value.substr(0, colon);
            // fail_write takes 0 as "every write", which is what "*" stands for.
            const int number = which == "*" ? 0 : static_cast<int>(parse_number(which, 10, "write number"));
            const int error = errno_from_name(option_value.substr(colon + 1));
            // Refuses -1, the answer for an unknown name, and also 0, which in a WriteRecord means
            // that the write was accepted.
            if (error <= 0) usage_error("unknown errno: " + option_value.substr(colon + 1));
            testbed.fail_write(last_interface("--fail-write"), number, error);
        } else if (option == "--unplug-at-write") {
            const int number = static_cast<int>(parse_number(value("--unplug-at-write"), 10, "write number"));
            testbed.unplug_at_write(last_interface("--unplug-at-write"), number);
        } else if (option == "--node") {
            const std::string kind = value("--node");
            // Starts as dangling, so the chain below needs a branch for that word only to tell it
            // from an unknown one.
            NodeFault fault = NodeFault::dangling;
            if (kind == "full") fault = NodeFault::full;
            else if (kind == "no-device") fault = NodeFault::no_device;
            else if (kind == "directory") fault = NodeFault::directory;
            else if (kind != "dangling") usage_error("--node takes dangling, full, no-device or directory");
            testbed.break_node(last_interface("--node"), fault);
        } else if (option == "--mode") {
            const auto mode = static_cast<mode_t>(parse_number(value("--mode"), 8, "mode"));
            testbed.set_node_mode(last_interface("--mode"), mode);
        } else if (option == "--unplugged") {
            unplugged.push_back(last_interface("--unplugged"));
        } else if (option == "--runs") {
            options.copies = static_cast<int>(parse_number(value("--runs"), 10, "run count"));
        } else if (option == "--at-once") {
            options.at_once = true;
        } else if (option == "--timeout") {
            const std::string text = value("--timeout");
            char* end = nullptr;
            options.timeout_seconds = std::strtod(text.c_str(), &end);
            // Empty text needs no test of its own here: strtod gives 0 for it, which the lower
            // bound refuses. "30s" fails because of the character left over.
            if (*end != '\0' || options.timeout_seconds <= 0) usage_error("bad timeout: " + text);
        } else if (option == "--no-preload") {
            options.preload = false;
        } else if (option == "--shared") {
            shared = true;
        } else if (option == "--records") {
            records_path = value("--records");
        } else if (option == "--events") {
            events_path = value("--events");
        } else if (option == "--status") {
            status_path = value("--status");
        } else if (option == "--write-times") {
            times_path = value("--write-times");
        } else {
            usage_error("unknown option " + option);
        }
    }
    if (i >= argc) usage_error("no command given");

    for (int unit : unplugged) testbed.unplug(unit);
    if (shared) testbed.share_with_others();

    // Open the outputs before running, so that a bad path fails early.
    FILE* records = open_output(records_path);
    // A null pointer marks an output that was not asked for. The records differ: with no path they
    // go to standard output.
    FILE* events = events_path.empty() ? nullptr : open_output(events_path);
    FILE* status = status_path.empty() ? nullptr : open_output(status_path);
    FILE* times = times_path.empty() ? nullptr : open_output(times_path);

    // Returns after every copy has ended and umockdev has seen their opens and closes, so the
    // records and open counts read below are complete.
    const std::vector<RunResult> results = testbed.run(std::vector<std::string>(argv + i, argv + argc), options);

    // Failed writes are listed too. The records and times lines do not show the error, so only the
    // events tell a refused write from an accepted one.
    for (const WriteRecord& record : testbed.records()) {
        std::fprintf(records, "%d %s\n", record.unit, hex_bytes(record.bytes).c_str());
        if (events)
            std::fprintf(events, "write %d %d %s %s\n", record.unit, record.open_number,
                         errno_name(record.error).c_str(), hex_bytes(record.bytes).c_str());
        if (times)
            std::fprintf(times, "%d %lld %s\n", record.unit, record.microseconds, hex_bytes(record.bytes).c_str());
    }
    // Taken from the testbed's own counts, not from the records, so opens without a write are
    // included and an interface never opened gets a line with 0.
    if (events)
        for (int unit = 0; unit < testbed.interface_count(); ++unit)
            std::fprintf(events, "opens %d %d\n", unit, testbed.opens(unit));
    if (status)
        for (const RunResult& result : results) std::fprintf(status, "%d %lld\n", result.status, result.microseconds);
    // Standard output is left open for the flush below; using it after fclose would be undefined.
    for (FILE* file : {records, events, status, times})
        if (file != nullptr && file != stdout) std::fclose(file);
    std::fflush(stdout);

    // The last run is the last one started, which with --at-once need not be the last to finish;
    // the other runs' statuses appear only in the --status file. back() must not be called on an
    // empty list, hence the 0.
    return results.empty() ? 0 : results.back().status;
}
