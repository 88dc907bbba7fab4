#include "hidraw_testbed.h"

#include <dirent.h>
#include <ftw.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// A vendor-defined collection with one 8-byte input and one 8-byte output
// report and no report ids: the 9-byte writes carry report id 0 in front.
const std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // usage page (vendor 0xFF00)
    0x09, 0x01,        // usage 1
    0xA1, 0x01,        // collection (application)
    0x15, 0x00,        //   logical minimum 0
    0x26, 0xFF, 0x00,  //   logical maximum 255
    0x75, 0x08,        //   report size 8
    0x95, 0x08,        //   report count 8
    0x09, 0x01,        //   usage 1
    0x81, 0x02,        //   input (data, variable, absolute)
    0x09, 0x01,        //   usage 1
    0x91, 0x02,        //   output (data, variable, absolute)
    0xC0,              // end collection
};

constexpr int kHidrawMajor = 241;

struct FailRule {
    int write_number;  // 0: every write
    int error;
};

struct Unit {
    HidrawTestbed::State* testbed;
    int number;
    std::uint16_t vendor, product;
    std::vector<std::string> syspaths;  // its records, "/sys/devices/...", children first
    std::string node;          // "/dev/hidrawN"
    UMockdevIoctlBase* handler = nullptr;
    std::vector<FailRule> fail_rules;
    int unplug_at_write = -1;
    bool mode_set = false;     // set_node_mode() chose the node's mode
    NodeFault fault = NodeFault::none;
    // Counted on the handler thread.
    int opens = 0;
    int writes = 0;
    bool present = true;
};

struct ErrnoName {
    int error;
    const char* name;
};
const ErrnoName kErrnoNames[] = {
    {EIO, "EIO"},       {ENOSPC, "ENOSPC"}, {ENODEV, "ENODEV"}, {EPIPE, "EPIPE"},
    {EAGAIN, "EAGAIN"}, {EINTR, "EINTR"},   {EACCES, "EACCES"}, {ENOENT, "ENOENT"},
    {EPERM, "EPERM"},   {EINVAL, "EINVAL"}, {ETIMEDOUT, "ETIMEDOUT"}, {EPROTO, "EPROTO"},
};

}  // namespace

struct HidrawTestbed::State {
    UMockdevTestbed* testbed = nullptr;
    std::vector<std::unique_ptr<Unit>> units;
    std::vector<WriteRecord> records;
    mutable std::mutex lock;  // records and the counters of the units: the handlers run on umockdev's thread
};

// ---------------------------------------------------------------- helpers

std::string hex_bytes(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", bytes[i]);
        text += byte;
    }
    return text;
}

std::string errno_name(int error)
{
    if (error == 0) return "ok";
    for (const ErrnoName& e : kErrnoNames)
        if (e.error == error) return e.name;
    return std::to_string(error);
}

int errno_from_name(const std::string& name)
{
    for (const ErrnoName& e : kErrnoNames)
        if (name == e.name) return e.error;
    char* end = nullptr;
    const long value = std::strtol(name.c_str(), &end, 10);
    return (!name.empty() && *end == '\0' && value > 0) ? static_cast<int>(value) : -1;
}

namespace {

// umockdev_in_mock_environment() does not see the wrapper's preload here;
// the process's own mappings do.
bool preload_is_loaded()
{
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return false;
    char line[4096];
    bool loaded = false;
    while (!loaded && std::fgets(line, sizeof line, maps)) loaded = std::strstr(line, "libumockdev-preload") != nullptr;
    std::fclose(maps);
    return loaded;
}

}  // namespace

void enter_mock_environment(int argc, char** argv)
{
    (void)argc;
    if (preload_is_loaded()) {
        unsetenv("HIDRAW_TESTBED_WRAPPED");
        return;
    }
    if (std::getenv("HIDRAW_TESTBED_WRAPPED") != nullptr) {
        std::fprintf(stderr, "hidraw testbed: umockdev-wrapper did not load libumockdev-preload\n");
        std::exit(125);
    }
    setenv("HIDRAW_TESTBED_WRAPPED", "1", 1);
    std::vector<char*> args{const_cast<char*>("umockdev-wrapper")};
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::perror("readlink /proc/self/exe");
        std::exit(125);
    }
    self[length] = '\0';
    args.push_back(self);
    for (int i = 1; argv[i] != nullptr; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::perror("umockdev-wrapper");
    std::exit(125);
}

namespace {

[[noreturn]] void fail(const char* what, GError* error)
{
    std::fprintf(stderr, "hidraw testbed: %s: %s\n", what, error ? error->message : std::strerror(errno));
    std::exit(125);
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...)
{
    char text[1024];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

std::string default_port(int number)
{
    // Zero-padded so that udev's syspath order is the order of adding.
    return format("1-%03d", number + 1);
}

// The four records of one interface in umockdev's text form, parents first.
std::string unit_records(Unit& unit, const std::string& port)
{
    // A port behind a hub ("1-1/1-1.4") lies below the hub's usb device.
    const std::string name = port.substr(port.rfind('/') + 1);
    const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/" + port;
    const std::string interface = usb + "/" + name + ":1.0";
    const std::string hid_name = format("0003:%04X:%04X.%04X", unit.vendor, unit.product, unit.number + 1);
    const std::string hid = interface + "/" + hid_name;
    const std::string hidraw = format("%s/hidraw/hidraw%d", hid.c_str(), unit.number);
    unit.syspaths = {"/sys" + hidraw, "/sys" + hid, "/sys" + interface, "/sys" + usb};
    std::string descriptor;
    for (std::uint8_t b : kReportDescriptor) descriptor += format("%02x", b);

    std::string text;
    text += "P: " + usb + "\n";
    text += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n";
    text += format("E: PRODUCT=%x/%x/100\nE: BUSNUM=001\nE: DEVNUM=%03d\n", unit.vendor, unit.product, unit.number + 2);
    text += format("A: idVendor=%04x\nA: idProduct=%04x\nA: bcdDevice=0100\n", unit.vendor, unit.product);
    text += format("A: busnum=1\nA: devnum=%d\nA: manufacturer=Emulated\nA: product=Warning light\n", unit.number + 2);
    text += "A: bDeviceClass=00\nA: bNumInterfaces= 1\nA: speed=12\n\n";

    text += "P: " + interface + "\n";
    text += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=usbhid\nE: INTERFACE=3/0/0\n";
    text += format("E: PRODUCT=%x/%x/100\n", unit.vendor, unit.product);
    text += "A: bInterfaceClass=03\nA: bInterfaceSubClass=00\nA: bInterfaceProtocol=00\nA: bInterfaceNumber=00\n\n";

    text += "P: " + hid + "\n";
    text += "E: SUBSYSTEM=hid\nE: DRIVER=hid-generic\n";
    text += format("E: HID_ID=0003:%08X:%08X\n", unit.vendor, unit.product);
    text += "E: HID_NAME=Emulated Warning light\nE: HID_UNIQ=\n";
    text += format("E: MODALIAS=hid:b0003g0001v%08Xp%08X\n", unit.vendor, unit.product);
    text += "H: report_descriptor=" + descriptor + "\n\n";

    text += "P: " + hidraw + "\n";
    text += format("N: hidraw%d\n", unit.number);
    text += "L: device=../../../" + hid_name + "\n";
    text += format("E: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/hidraw%d\nE: MAJOR=%d\nE: MINOR=%d\n", unit.number, kHidrawMajor,
                   unit.number);
    text += format("A: dev=%d:%d\n\n", kHidrawMajor, unit.number);
    return text;
}

// Child by child, since umockdev removes the class links and the /dev node
// of the very device removed only. The hidraw device's "remove" uevent goes
// first, as the kernel's does, for programs that follow units through udev
// (Wine's HID bus); umockdev sends none of its own.
void remove_unit(Unit& unit)
{
    umockdev_testbed_uevent(unit.testbed->testbed, unit.syspaths.front().c_str(), "remove");
    for (const std::string& syspath : unit.syspaths)
        umockdev_testbed_remove_device(unit.testbed->testbed, syspath.c_str());
}

int open_number_of(UMockdevIoctlClient* client)
{
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(client), "open-number"));
}

void on_client_connected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
{
    auto* unit = static_cast<Unit*>(data);
    std::lock_guard<std::mutex> hold(unit->testbed->lock);
    g_object_set_data(G_OBJECT(client), "open-number", GINT_TO_POINTER(++unit->opens));
}

long long monotonic_microseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

gboolean on_write(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
{
    auto* unit = static_cast<Unit*>(data);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);

    int error = 0;
    bool unplug = false;
    {
        std::lock_guard<std::mutex> hold(unit->testbed->lock);
        const int number = ++unit->writes;
        for (const FailRule& rule : unit->fail_rules)
            if (rule.write_number == 0 || rule.write_number == number) error = rule.error;
        if (number == unit->unplug_at_write) {
            error = ENODEV;
            unplug = unit->present;
            unit->present = false;
        }
        WriteRecord record{unit->number, open_number_of(client), error, {}, monotonic_microseconds()};
        record.bytes.assign(arg->data, arg->data + arg->data_len);
        unit->testbed->records.push_back(std::move(record));
    }
    // The unit is gone before the writer learns of it, as with a real unplug.
    if (unplug) remove_unit(*unit);
    umockdev_ioctl_client_complete(client, error ? -1 : arg->data_len, error);
    return TRUE;
}

gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
{
    auto* unit = static_cast<Unit*>(data);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* target = nullptr;

    if (request == HIDIOCGRDESCSIZE) {
        target = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), nullptr);
        if (target != nullptr) {
            const int size = sizeof kReportDescriptor;
            std::memcpy(target->data, &size, sizeof size);
        }
    } else if (request == HIDIOCGRDESC) {
        target = umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), nullptr);
        if (target != nullptr) {
            auto* descriptor = reinterpret_cast<hidraw_report_descriptor*>(target->data);
            const std::uint32_t size = std::min<std::uint32_t>(descriptor->size, sizeof kReportDescriptor);
            std::memcpy(descriptor->value, kReportDescriptor, size);
        }
    } else if (request == HIDIOCGRAWINFO) {
        target = umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_devinfo), nullptr);
        if (target != nullptr) {
            auto* info = reinterpret_cast<hidraw_devinfo*>(target->data);
            info->bustype = 3;  // BUS_USB
            info->vendor = static_cast<__s16>(unit->vendor);
            info->product = static_cast<__s16>(unit->product);
        }
    } else {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return TRUE;
    }
    if (target == nullptr)
        umockdev_ioctl_client_complete(client, -1, EFAULT);
    else
        umockdev_ioctl_client_complete(client, 0, 0);
    if (target != nullptr) g_object_unref(target);
    return TRUE;
}

void attach_handler(UMockdevTestbed* testbed, Unit& unit)
{
    unit.handler = umockdev_ioctl_base_new();
    g_signal_connect(unit.handler, "client-connected", G_CALLBACK(on_client_connected), &unit);
    g_signal_connect(unit.handler, "handle-write", G_CALLBACK(on_write), &unit);
    g_signal_connect(unit.handler, "handle-ioctl", G_CALLBACK(on_ioctl), &unit);
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, unit.node.c_str(), unit.handler, &error)) fail("attach_ioctl", error);
}

std::string dev_path(const HidrawTestbed::State& state, const Unit& unit)
{
    gchar* root = umockdev_testbed_get_root_dir(state.testbed);
    std::string path = std::string(root) + unit.node;
    g_free(root);
    return path;
}

// The testbed's ioctl sockets among this process's descriptors: the
// listening ones (one per node) or, with `accepted`, the connections
// umockdev's thread has accepted from them (their local address is the
// listener's path).
std::vector<int> ioctl_sockets(const std::string& root, bool accepted)
{
    std::vector<int> sockets;
    const std::string prefix = root + "/ioctl/";
    DIR* descriptors = opendir("/proc/self/fd");
    if (descriptors == nullptr) return sockets;
    while (const dirent* entry = readdir(descriptors)) {
        const int fd = std::atoi(entry->d_name);
        int accepting = 0;
        socklen_t length = sizeof accepting;
        if (entry->d_name[0] == '.' || fd == dirfd(descriptors) ||
            getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) != 0 || (accepting != 0) == accepted)
            continue;
        sockaddr_un address{};
        socklen_t address_length = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &address_length) == 0 &&
            address.sun_family == AF_UNIX && std::strncmp(address.sun_path, prefix.c_str(), prefix.size()) == 0)
            sockets.push_back(fd);
    }
    closedir(descriptors);
    return sockets;
}

bool any_readable(const std::vector<int>& sockets)
{
    bool readable = false;
    for (int fd : sockets) {
        pollfd watch{fd, POLLIN, 0};
        readable |= poll(&watch, 1, 0) > 0 && watch.revents != 0;
    }
    return readable;
}

int make_readable(const char* path, const struct stat* status, int type, FTW*)
{
    const mode_t extra = (type == FTW_D || (status->st_mode & S_IXUSR)) ? 0055 : 0044;
    if (type != FTW_SL) chmod(path, (status->st_mode & 07777) | extra);
    if (S_ISSOCK(status->st_mode)) chmod(path, 0777);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- testbed

HidrawTestbed::HidrawTestbed() : state_(new State)
{
    if (!preload_is_loaded()) {
        std::fprintf(stderr, "hidraw testbed: not running under umockdev-wrapper\n");
        std::exit(125);
    }
    // The testbed's folder is made in TMPDIR (else /tmp), never under /dev
    // (/dev/shm, say): the preload takes every path under /dev/ for a device
    // node, so this process's own writes of the testbed's files would each be
    // wrapped and connected to the ioctl server, and the preload's unlocked
    // descriptor table, updated by this thread and umockdev's at once, can
    // lose an entry and abort (seen under qemu-user).
    state_->testbed = umockdev_testbed_new();
}

HidrawTestbed::~HidrawTestbed()
{
    // umockdev's thread may still be finishing a connection; its handlers
    // must not reach units that are gone.
    settle();
    for (auto& unit : state_->units)
        if (unit->handler) g_signal_handlers_disconnect_by_data(unit->handler, unit.get());
    g_object_unref(state_->testbed);  // removes the testbed directory
    for (auto& unit : state_->units)
        if (unit->handler) g_object_unref(unit->handler);
}

int HidrawTestbed::add_interface(std::uint16_t vendor, std::uint16_t product, const std::string& port)
{
    const int number = static_cast<int>(state_->units.size());
    auto unit = std::make_unique<Unit>();
    *unit = Unit{state_.get(), number, vendor, product, {}, format("/dev/hidraw%d", number), nullptr, {}};
    const std::string name = port.empty() ? default_port(number) : port;

    // umockdev announces the unit as it adds it. A program that follows
    // units through udev (Wine's HID bus) opens the node at once and drops a
    // unit whose node had no handler then: with HIDRAW_TESTBED_UDEV_FOLLOWER
    // set (the Wine suites), a unit plugged in while such a program has
    // another one open gets its handler first. Otherwise it comes once the
    // node exists: attached first, a program now and then found the node
    // without it (a 32-bit ARM one under the emulator; under Wine, one of
    // the units present at its start).
    bool handler_first = false;
    if (std::getenv("HIDRAW_TESTBED_UDEV_FOLLOWER") != nullptr)
        for (int other = 0; other < number; ++other) handler_first |= opens(other) > 0;
    if (handler_first) attach_handler(state_->testbed, *unit);
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(state_->testbed, unit_records(*unit, name).c_str(), &error))
        fail("add_from_string", error);
    if (!handler_first) attach_handler(state_->testbed, *unit);
    state_->units.push_back(std::move(unit));
    return number;
}

void HidrawTestbed::add_interfaces(std::uint16_t vendor, std::uint16_t product, int count)
{
    // One parse per interface: umockdev parses a long text in quadratic time.
    for (int i = 0; i < count; ++i) add_interface(vendor, product);
}

void HidrawTestbed::fail_write(int unit, int write_number, int error)
{
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->units.at(unit)->fail_rules.push_back({write_number, error});
}

void HidrawTestbed::unplug_at_write(int unit, int write_number)
{
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->units.at(unit)->unplug_at_write = write_number;
}

void HidrawTestbed::break_node(int number, NodeFault fault)
{
    Unit& unit = *state_->units.at(number);
    unit.fault = fault;
    GError* error = nullptr;
    umockdev_testbed_detach_ioctl(state_->testbed, unit.node.c_str(), &error);
    g_clear_error(&error);
    const std::string path = dev_path(*state_, unit);
    unlink(path.c_str());
    // A path outside /dev and /sys, so that the preload leaves it alone.
    std::string target = "/nonexistent/hidraw-unplugged";
    if (fault == NodeFault::full) target = "/dev/full";
    if (fault == NodeFault::directory) target = "/";
    if (fault == NodeFault::no_device) {
        target = root_dir() + "/no-device-" + std::to_string(number) + ".socket";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (target.size() >= sizeof address.sun_path) fail(target.c_str(), nullptr);
        std::memcpy(address.sun_path, target.c_str(), target.size() + 1);
        // The socket file outlives its descriptor; nothing ever connects.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail(target.c_str(), nullptr);
        close(fd);
    }
    if (fault != NodeFault::none && symlink(target.c_str(), path.c_str()) != 0) fail(path.c_str(), nullptr);
}

void HidrawTestbed::set_node_mode(int number, mode_t mode)
{
    Unit& unit = *state_->units.at(number);
    const std::string path = dev_path(*state_, unit);
    if (chmod(path.c_str(), mode) != 0) fail(path.c_str(), nullptr);
    unit.mode_set = true;
}

void HidrawTestbed::unplug(int number)
{
    Unit& unit = *state_->units.at(number);
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        if (!unit.present) return;
        unit.present = false;
    }
    remove_unit(unit);
}

void HidrawTestbed::share_with_others()
{
    gchar* root = umockdev_testbed_get_root_dir(state_->testbed);
    nftw(root, make_readable, 16, FTW_PHYS);
    g_free(root);
    // The nodes are ptys, made 0600 for root; any user may open them unless
    // a test chose their mode.
    for (auto& unit : state_->units) {
        if (unit->present && !unit->mode_set && unit->fault == NodeFault::none)
            chmod(dev_path(*state_, *unit).c_str(), 0666);
    }
}

void HidrawTestbed::settle()
{
    // umockdev's thread counts an open when it has accepted the connection
    // and made its client, which may come well after the program has ended
    // (under an emulator, milliseconds). Its last step with a connection whose
    // program has ended is to read the end of it and close it. So the runs
    // are settled when no connection waits to be accepted and no accepted
    // one has anything left to read, its end included. The listeners are
    // looked at before the accepted ones: a connection accepted in between
    // is then among the accepted.
    const std::string root = root_dir();
    const std::vector<int> listeners = ioctl_sockets(root, false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int quiet = 0; quiet < 2 && std::chrono::steady_clock::now() < deadline;) {
        const bool waiting = any_readable(listeners);
        const bool busy = waiting || any_readable(ioctl_sockets(root, true));
        quiet = busy ? 0 : quiet + 1;
        if (quiet < 2) usleep(busy ? 1000 : 200);
    }
}

std::vector<WriteRecord> HidrawTestbed::records() const
{
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->records;
}

int HidrawTestbed::opens(int unit) const
{
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->units.at(unit)->opens;
}

int HidrawTestbed::interface_count() const { return static_cast<int>(state_->units.size()); }

std::string HidrawTestbed::node(int unit) const { return state_->units.at(unit)->node; }

std::string HidrawTestbed::root_dir() const
{
    gchar* root = umockdev_testbed_get_root_dir(state_->testbed);
    std::string path = root;
    g_free(root);
    return path;
}

// ---------------------------------------------------------------- running

namespace {

constexpr char kPreload[] = "libumockdev-preload.so.0";

// The command's environment: ours, with LD_PRELOAD holding the preload or not.
std::vector<std::string> command_environment(bool preload)
{
    std::vector<std::string> environment;
    std::string others;  // LD_PRELOAD entries other than the preload
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "LD_PRELOAD=", 11) != 0) {
            environment.emplace_back(*entry);
            continue;
        }
        std::string list = *entry + 11;
        for (char* item = std::strtok(&list[0], " :"); item != nullptr; item = std::strtok(nullptr, " :")) {
            if (std::strstr(item, "libumockdev-preload") != nullptr) continue;
            others += others.empty() ? item : std::string(":") + item;
        }
    }
    std::string value = preload ? std::string(kPreload) + (others.empty() ? "" : ":" + others) : others;
    if (!value.empty()) environment.push_back("LD_PRELOAD=" + value);
    return environment;
}

using Clock = std::chrono::steady_clock;

struct Child {
    pid_t pid = -1;
    Clock::time_point started;
    RunResult result{127, 0};
    bool done = false;
};

void start(Child& child, char* const* argv, char* const* envp)
{
    child.started = Clock::now();
    child.pid = fork();
    if (child.pid == 0) {
        setpgid(0, 0);  // its own process group, so that a timeout ends all it started
        execvpe(argv[0], argv, envp);
        _exit(127);
    }
    if (child.pid < 0) child.done = true;
}

int status_of(int wait_status)
{
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return 125;
}

void reap(Child& child, int wait_status)
{
    child.result.status = status_of(wait_status);
    child.result.microseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - child.started).count();
    child.done = true;
}

// Waits until every child has ended or the deadline has passed; children
// still running then are killed with their process groups. Each child is
// watched through a pidfd, so that its end is seen at once.
void wait_for(std::vector<Child*>& children, Clock::time_point deadline)
{
    std::vector<pollfd> watches;
    std::vector<Child*> watched;
    for (Child* child : children) {
        if (child->done) continue;
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, child->pid, 0));
        watches.push_back({fd, POLLIN, 0});
        watched.push_back(child);
    }
    std::size_t left = watched.size();
    while (left > 0) {
        const auto now = Clock::now();
        if (now >= deadline) break;
        // Without pidfds (fd -1) the loop falls back to looking every millisecond.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        bool blind = false;
        for (const pollfd& watch : watches) blind |= watch.fd < 0 && watch.events != 0;
        poll(watches.data(), watches.size(), blind ? 1 : static_cast<int>(std::min<long long>(wait, 1000)));
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (watched[i]->done) continue;
            int wait_status = 0;
            if (waitpid(watched[i]->pid, &wait_status, WNOHANG) == watched[i]->pid) {
                reap(*watched[i], wait_status);
                if (watches[i].fd >= 0) close(watches[i].fd);
                watches[i] = {-1, 0, 0};
                --left;
            }
        }
    }
    for (std::size_t i = 0; i < watched.size(); ++i) {
        if (watches[i].fd >= 0) close(watches[i].fd);
        Child& child = *watched[i];
        if (child.done) continue;
        kill(-child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
        reap(child, 0);
        child.result.status = 124;
    }
}

}  // namespace

std::vector<RunResult> HidrawTestbed::run(const std::vector<std::string>& argv, const RunOptions& options)
{
    // Everything exec needs is made before fork: the handler thread may hold
    // the allocator's lock at any moment.
    std::vector<char*> args;
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    const std::vector<std::string> environment = command_environment(options.preload);
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    const auto timeout = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.timeout_seconds));
    std::vector<Child> children(static_cast<std::size_t>(std::max(options.copies, 0)));
    if (options.at_once) {
        std::vector<Child*> all;
        for (Child& child : children) {
            start(child, args.data(), envp.data());
            all.push_back(&child);
        }
        wait_for(all, Clock::now() + timeout);
    } else {
        for (Child& child : children) {
            start(child, args.data(), envp.data());
            std::vector<Child*> one{&child};
            wait_for(one, child.started + timeout);
        }
    }

    settle();
    std::vector<RunResult> results;
    for (const Child& child : children) results.push_back(child.result);
    return results;
}
