// Warning-light units (and other vendors' HID devices) made from user space
// through /dev/uhid: the real HID core binds them and gives each a hidraw
// node. Records every report that reaches each unit.
//
// Usage: uhid_units RECORDS_FILE
// Reads one command a line on standard input and answers each on standard
// output (one line, flushed):
//   add NAME VID:PID [BUS]  plug in a unit (ids and bus in hex; bus 3, USB, unless
//                           given) -> "added NAME /dev/hidrawN" once its node exists
//   remove NAME             unplug it (UHID_DESTROY) -> "removed NAME" (also when it is gone already)
//   arm NAME start|open US  unplug it US microseconds from now, or from the next
//                           open of its node -> "armed NAME"
//   sync                    take in every event the kernel has queued -> "synced"
//   since NAME              how long after its node appeared the unit received its
//                           first output report -> "since NAME US" ("since NAME none"
//                           before one came)
//   quit                    unplug every unit and end
// RECORDS_FILE gets one line per event, each unit's in the order they came (across
// units, in the order this helper read them):
//   NAME output HEX...      an output report as the unit received it (every byte, report id included)
//   NAME open | NAME close  the first open and the last close of its node
//   NAME unplugged          an armed unplug took place
//   NAME feature HEX...     any other report the kernel passed on (answered with EIO)
#include <dirent.h>
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Vendor page, one application collection, 8 bytes in and 8 bytes out, no
// report ids: the output report is the 8 bytes behind the report id 0.
const unsigned char kReportDescriptor[] = {0x06, 0x00, 0xff, 0x09, 0x01, 0xa1, 0x01, 0x15, 0x00,
                                           0x26, 0xff, 0x00, 0x75, 0x08, 0x95, 0x08, 0x09, 0x01,
                                           0x81, 0x02, 0x95, 0x08, 0x09, 0x01, 0x91, 0x02, 0xc0};

enum class Arm { none, at_deadline, after_open };

struct Unit {
    std::string name;
    int fd = -1;
    Arm arm = Arm::none;
    long long arm_us = 0;
    long long deadline_us = 0;  // set when armed to a moment
    long long node_us = 0;      // when its hidraw node was found
    long long output_us = 0;    // when its first output report came (0: none yet)
};

std::vector<Unit> units;
FILE* records = nullptr;
long long events_taken = 0;

long long now_us()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

void reply(const char* format, const std::string& name = "")
{
    std::printf(format, name.c_str());
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void record(const Unit& unit, const char* what, const unsigned char* data = nullptr, unsigned size = 0)
{
    std::fprintf(records, "%s %s", unit.name.c_str(), what);
    for (unsigned i = 0; i < size; ++i) std::fprintf(records, " %02X", data[i]);
    std::fputc('\n', records);
    std::fflush(records);
}

Unit* find_unit(const std::string& name)
{
    for (Unit& unit : units)
        if (unit.name == name && unit.fd >= 0) return &unit;
    return nullptr;
}

bool write_event(int fd, const uhid_event& event)
{
    return write(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
}

void unplug(Unit& unit)
{
    uhid_event event{};
    event.type = UHID_DESTROY;
    write_event(unit.fd, event);
    close(unit.fd);
    unit.fd = -1;
    unit.arm = Arm::none;
}

void take_event(Unit& unit)
{
    uhid_event event{};
    if (read(unit.fd, &event, sizeof event) <= 0) return;
    ++events_taken;
    switch (event.type) {
    case UHID_OPEN:
        record(unit, "open");
        if (unit.arm == Arm::after_open) {
            unit.arm = Arm::at_deadline;
            unit.deadline_us = now_us() + unit.arm_us;
        }
        break;
    case UHID_CLOSE: record(unit, "close"); break;
    case UHID_OUTPUT:
        if (unit.output_us == 0) unit.output_us = now_us();
        record(unit, event.u.output.rtype == UHID_OUTPUT_REPORT ? "output" : "feature", event.u.output.data,
               event.u.output.size);
        break;
    case UHID_GET_REPORT: {
        record(unit, "get-report");
        uhid_event answer{};
        answer.type = UHID_GET_REPORT_REPLY;
        answer.u.get_report_reply.id = event.u.get_report.id;
        answer.u.get_report_reply.err = EIO;
        write_event(unit.fd, answer);
        break;
    }
    case UHID_SET_REPORT: {
        record(unit, "feature", event.u.set_report.data, event.u.set_report.size);
        uhid_event answer{};
        answer.type = UHID_SET_REPORT_REPLY;
        answer.u.set_report_reply.id = event.u.set_report.id;
        answer.u.set_report_reply.err = EIO;
        write_event(unit.fd, answer);
        break;
    }
    default: break;
    }
}

// Takes in the units' events for up to `wait_ms` (0: only what is queued),
// and carries out unplugs that fall due. Returns true when standard input is readable.
bool pump(int wait_ms)
{
    std::vector<pollfd> fds;
    std::vector<Unit*> owners;
    fds.push_back({STDIN_FILENO, POLLIN, 0});
    owners.push_back(nullptr);
    long long next_deadline = -1;
    for (Unit& unit : units) {
        if (unit.fd < 0) continue;
        fds.push_back({unit.fd, POLLIN, 0});
        owners.push_back(&unit);
        if (unit.arm == Arm::at_deadline && (next_deadline < 0 || unit.deadline_us < next_deadline))
            next_deadline = unit.deadline_us;
    }
    int timeout = wait_ms;
    if (next_deadline >= 0) {
        const long long until = (next_deadline - now_us() + 999) / 1000;
        if (until < timeout || timeout < 0) timeout = until < 0 ? 0 : static_cast<int>(until);
    }
    const int ready = poll(fds.data(), fds.size(), timeout);
    // The units first: whatever the kernel queued before a command came is recorded before it is answered.
    for (std::size_t i = 1; ready > 0 && i < fds.size(); ++i)
        if (fds[i].revents & POLLIN) take_event(*owners[i]);
    const long long now = now_us();
    for (Unit& unit : units)
        if (unit.fd >= 0 && unit.arm == Arm::at_deadline && unit.deadline_us <= now) {
            record(unit, "unplugged");
            unplug(unit);
        }
    return ready > 0 && (fds[0].revents & (POLLIN | POLLHUP));
}

// The hidraw node of the hid device whose uniq is `name`, once it exists.
std::string find_node(const std::string& name)
{
    DIR* dir = opendir("/sys/class/hidraw");
    if (dir == nullptr) return "";
    std::string node;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string uevent = std::string("/sys/class/hidraw/") + entry->d_name + "/device/uevent";
        FILE* file = std::fopen(uevent.c_str(), "r");
        if (file == nullptr) continue;
        char line[512];
        bool match = false;
        while (std::fgets(line, sizeof line, file))
            if (std::strcmp(line, ("HID_UNIQ=" + name + "\n").c_str()) == 0) match = true;
        std::fclose(file);
        struct stat status;
        if (match && stat((std::string("/dev/") + entry->d_name).c_str(), &status) == 0) {
            node = std::string("/dev/") + entry->d_name;
            break;
        }
    }
    closedir(dir);
    return node;
}

void add(const std::string& name, unsigned vendor, unsigned product, unsigned bus)
{
    Unit unit;
    unit.name = name;
    unit.fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (unit.fd < 0) return reply("error cannot open /dev/uhid");
    uhid_event event{};
    event.type = UHID_CREATE2;
    std::snprintf(reinterpret_cast<char*>(event.u.create2.name), sizeof event.u.create2.name, "uhid %s", name.c_str());
    std::snprintf(reinterpret_cast<char*>(event.u.create2.uniq), sizeof event.u.create2.uniq, "%s", name.c_str());
    event.u.create2.rd_size = sizeof kReportDescriptor;
    std::memcpy(event.u.create2.rd_data, kReportDescriptor, sizeof kReportDescriptor);
    event.u.create2.bus = static_cast<__u16>(bus);
    event.u.create2.vendor = vendor;
    event.u.create2.product = product;
    if (!write_event(unit.fd, event)) {
        close(unit.fd);
        return reply("error UHID_CREATE2 failed for %s", name);
    }
    units.push_back(unit);
    for (int tries = 0; tries < 2000; ++tries) {
        const std::string node = find_node(name);
        if (!node.empty()) {
            units.back().node_us = now_us();
            std::printf("added %s %s\n", name.c_str(), node.c_str());
            std::fflush(stdout);
            return;
        }
        pump(5);
    }
    reply("error no hidraw node for %s", name);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: uhid_units RECORDS_FILE\n");
        return 2;
    }
    records = std::fopen(argv[1], "a");
    if (records == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    std::string pending;
    for (;;) {
        if (!pump(-1)) continue;
        char buffer[512];
        const ssize_t length = read(STDIN_FILENO, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) {
            if (length < 0) std::perror("uhid_units: standard input");
            break;
        }
        pending.append(buffer, length);
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            char verb[16] = "", name[64] = "", what[16] = "";
            long long number = 0;
            unsigned vendor = 0, product = 0, bus = 3;  // USB, as a real unit
            std::sscanf(line.c_str(), "%15s %63s", verb, name);
            Unit* unit = find_unit(name);
            if (std::strcmp(verb, "add") == 0 &&
                std::sscanf(line.c_str(), "%*s %*s %x:%x %x", &vendor, &product, &bus) >= 2) {
                add(name, vendor, product, bus);
            } else if (std::strcmp(verb, "remove") == 0) {
                if (unit) unplug(*unit);
                reply("removed %s", name);
            } else if (std::strcmp(verb, "arm") == 0 && unit &&
                       std::sscanf(line.c_str(), "%*s %*s %15s %lld", what, &number) == 2) {
                unit->arm_us = number;
                if (std::strcmp(what, "open") == 0) {
                    unit->arm = Arm::after_open;
                } else {
                    unit->arm = Arm::at_deadline;
                    unit->deadline_us = now_us() + number;
                }
                reply("armed %s", name);
            } else if (std::strcmp(verb, "sync") == 0) {
                long long before;
                do {
                    before = events_taken;
                    pump(0);
                } while (events_taken != before);
                reply("synced");
            } else if (std::strcmp(verb, "since") == 0 && unit) {
                pump(0);
                if (unit->output_us == 0) {
                    reply("since %s none", name);
                } else {
                    std::printf("since %s %lld\n", name, unit->output_us - unit->node_us);
                    std::fflush(stdout);
                }
            } else if (std::strcmp(verb, "quit") == 0) {
                for (Unit& each : units)
                    if (each.fd >= 0) unplug(each);
                return 0;
            } else {
                reply("error unknown command: %s", line);
            }
        }
    }
    for (Unit& each : units)
        if (each.fd >= 0) unplug(each);
    return 0;
}
