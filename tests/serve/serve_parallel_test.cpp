// Many units at once: each unit has a worker of its own, so frames for
// different units are written side by side, while each unit still receives
// its frames in order and never two less than 20 ms apart; a fault or a full
// queue of one unit is that unit's alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>

#include "serve_support.h"

namespace {

using Lines = std::vector<std::string>;

constexpr long long kPauseMicroseconds = 20000;

// The i-th of 16 unit addresses: 0x261-0x268, 0x281-0x288.
int address_of(int unit) { return unit < 8 ? 0x261 + unit : 0x281 + unit - 8; }

std::string hex(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Request `n` of a client: its bytes name the request, so that order shows in the frames.
std::string body_of(int address, int n) { return hex(address) + ",0x55," + hex(n) + ",0x7"; }
std::string frame_of(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00 55 AA 45 55 %02X 07 00 00", n);
    return text;
}

// One keep-alive client: `count` POSTs one after the other on one connection;
// the status of each, in order.
Lines client_run(const Service& service, int address, int count)
{
    std::vector<std::string> argv{"curl", "-s"};
    for (int n = 0; n < count; ++n)
        argv.insert(argv.end(), {"-o", "/dev/null", "-w", "%{http_code}\\n", "--data-binary", body_of(address, n),
                                 service.url("/v1/request"), "--next"});
    argv.pop_back();
    std::string out;
    run_to_end(argv, &out, 60, false);
    Lines lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// Every client at once, one per unit; their statuses by unit.
std::vector<Lines> all_clients(const Service& service, int units, int count)
{
    std::vector<Lines> statuses(static_cast<std::size_t>(units));
    std::vector<std::thread> clients;
    for (int unit = 0; unit < units; ++unit)
        clients.emplace_back([&, unit] { statuses[unit] = client_run(service, address_of(unit), count); });
    for (std::thread& client : clients) client.join();
    return statuses;
}

std::map<int, std::vector<WriteRecord>> records_by_unit(const HidrawTestbed& testbed)
{
    std::map<int, std::vector<WriteRecord>> by_unit;
    for (const WriteRecord& record : testbed.records()) by_unit[record.unit].push_back(record);
    return by_unit;
}

void add_units(HidrawTestbed& testbed, int units)
{
    for (int unit = 0; unit < units; ++unit) testbed.add_interface(kVendor, static_cast<std::uint16_t>(address_of(unit)));
}

// Each unit's writes at least the pause apart.
void expect_paced(const std::vector<WriteRecord>& records, int unit)
{
    for (std::size_t i = 1; i < records.size(); ++i)
        EXPECT_GE(records[i].microseconds - records[i - 1].microseconds, kPauseMicroseconds) << "unit " << unit << ", write " << i;
}

TEST(ServeParallel, SixteenUnitsGetTheirFramesInOrderPacedAndSideBySide)
{
    constexpr int kUnits = 16, kRequests = 12;
    HidrawTestbed testbed;
    add_units(testbed, kUnits);
    Service service;
    ASSERT_TRUE(service.started()) << service.log();

    const std::vector<Lines> statuses = all_clients(service, kUnits, kRequests);
    testbed.settle();
    auto by_unit = records_by_unit(testbed);
    for (int unit = 0; unit < kUnits; ++unit) {
        EXPECT_EQ(statuses[unit], Lines(kRequests, "200")) << "unit " << unit;
        Lines frames, expected;
        for (const WriteRecord& record : by_unit[unit])
            frames.push_back(errno_name(record.error) + " " + hex_bytes(record.bytes));
        for (int n = 0; n < kRequests; ++n) expected.push_back("ok " + frame_of(n));
        EXPECT_EQ(frames, expected) << "unit " << unit;
        expect_paced(by_unit[unit], unit);
    }

    // One worker for all would write every frame at least the pause after the
    // one before; side by side, most follow the one before much sooner.
    std::vector<long long> times;
    for (const WriteRecord& record : testbed.records()) times.push_back(record.microseconds);
    std::sort(times.begin(), times.end());
    int close_together = 0;
    for (std::size_t i = 1; i < times.size(); ++i) close_together += times[i] - times[i - 1] < kPauseMicroseconds;
    EXPECT_GE(close_together, static_cast<int>(times.size()) / 2) << "of " << times.size() << " frames";
}

// Unit 5 is pulled out at its 4th write: its later requests fail, and every
// other unit's requests are carried out as if nothing happened.
TEST(ServeParallel, AUnitUnpluggedMidRunFailsOnlyItsOwnRequests)
{
    constexpr int kUnits = 16, kRequests = 10, kGone = 5;
    HidrawTestbed testbed;
    add_units(testbed, kUnits);
    testbed.unplug_at_write(kGone, 4);
    Service service;
    ASSERT_TRUE(service.started()) << service.log();

    const std::vector<Lines> statuses = all_clients(service, kUnits, kRequests);
    testbed.settle();
    auto by_unit = records_by_unit(testbed);
    for (int unit = 0; unit < kUnits; ++unit) {
        if (unit == kGone) continue;
        EXPECT_EQ(statuses[unit], Lines(kRequests, "200")) << "unit " << unit;
        ASSERT_EQ(by_unit[unit].size(), static_cast<std::size_t>(kRequests)) << "unit " << unit;
        for (int n = 0; n < kRequests; ++n) EXPECT_EQ(hex_bytes(by_unit[unit][n].bytes), frame_of(n)) << unit;
        expect_paced(by_unit[unit], unit);
    }
    ASSERT_EQ(statuses[kGone].size(), static_cast<std::size_t>(kRequests));
    for (int n = 0; n < kRequests; ++n) EXPECT_EQ(statuses[kGone][n] == "200", n < 3) << "request " << n;
    ASSERT_EQ(by_unit[kGone].size(), 4u);
    EXPECT_EQ(errno_name(by_unit[kGone][3].error), "ENODEV");
}

int count_of(const Lines& lines, const std::string& line) { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }

// A flood for one unit fills its queue (503 with Retry-After) while the
// requests for another unit, sent at the same time, are all carried out.
TEST(ServeParallel, AFullQueueRefusesForItsUnitAlone)
{
    HidrawTestbed testbed;
    add_units(testbed, 2);
    Service service;
    ASSERT_TRUE(service.started()) << service.log();

    Lines flood, other;
    std::thread flooding([&] { flood = parallel_posts(service, "0x261,0x55,1,2", 80, "127.0.0.2"); });
    std::thread others([&] { other = parallel_posts(service, "0x262,0x55,1,2", 20, "127.0.0.3"); });
    flooding.join();
    others.join();
    EXPECT_GT(count_of(flood, "503 1"), 0);
    EXPECT_EQ(count_of(flood, "503 1") + count_of(flood, "200 "), 80);
    EXPECT_EQ(other, Lines(20, "200 "));
    testbed.settle();
    auto by_unit = records_by_unit(testbed);
    EXPECT_EQ(by_unit[0].size(), static_cast<std::size_t>(count_of(flood, "200 ")));
    EXPECT_EQ(by_unit[1].size(), 20u);
}

// A run of parallel_posts whose answer lines are read as they come.
class StreamingPosts {
public:
    StreamingPosts(const Service& service, const std::string& body, int count, const std::string& source)
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        // Line by line: curl's output is held back in a pipe otherwise.
        std::vector<std::string> command{"stdbuf", "-oL"};
        for (const std::string& word : parallel_posts_command(service, body, count, source)) command.push_back(word);
        std::vector<char*> args;
        for (const std::string& word : command) args.push_back(const_cast<char*>(word.c_str()));
        args.push_back(nullptr);
        // Nothing but dup2 and exec in the child: the testbed's preload
        // takes a lock in open() that another thread may hold at the fork.
        const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(ends[1], 1);
            dup2(null_fd, 2);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(null_fd);
        close(ends[1]);
        reader_ = std::thread([this, fd = ends[0]] { read_lines(fd); });
    }
    ~StreamingPosts() { finish(); }

    // Waits up to `seconds` until `count` lines came, of which one is `line`; whether they did.
    bool wait_for(std::size_t count, const std::string& line, double seconds)
    {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::duration<double>(seconds), [&] {
            return ended_ || (lines_.size() >= count && std::find(lines_.begin(), lines_.end(), line) != lines_.end());
        }) && lines_.size() >= count;
    }
    // Waits for curl to end (up to 30 s, then kills it); every line.
    Lines finish()
    {
        if (reader_.joinable()) {
            {
                std::unique_lock<std::mutex> hold(lock_);
                if (!changed_.wait_for(hold, std::chrono::seconds(30), [&] { return ended_; })) kill(pid_, SIGKILL);
            }
            reader_.join();
            waitpid(pid_, nullptr, 0);
        }
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }

private:
    void read_lines(int fd)
    {
        std::string pending;
        char buffer[4096];
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
            if (got < 0) {
                if (errno == EINTR) continue;
                break;
            }
            pending.append(buffer, static_cast<std::size_t>(got));
            std::lock_guard<std::mutex> hold(lock_);
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                lines_.push_back(pending.substr(0, end));
            changed_.notify_all();
        }
        close(fd);
        std::lock_guard<std::mutex> hold(lock_);
        ended_ = true;
        changed_.notify_all();
    }

    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    Lines lines_;
    bool ended_ = false;
};

long long monotonic_microseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// SIGTERM while every unit's queue is full (8 units of 32: all that the
// queues together hold; each unit's client from an address of its own).
// Every request taken before the stop is carried out, so each unit gets
// at least its full queue's frames, most of them after the signal; every
// request is answered, 200 for each frame written and 503 for the rest;
// the service ends with 0 within 2 s.
TEST(ServeParallel, StopsWithEveryUnitsQueueFullAndCarriesOutAllItTook)
{
    constexpr int kUnits = 8, kPerUnit = 72, kQueued = 32;
    HidrawTestbed testbed;
    add_units(testbed, kUnits);
    Service service;
    ASSERT_TRUE(service.started()) << service.log();

    std::vector<std::unique_ptr<StreamingPosts>> clients;
    for (int unit = 0; unit < kUnits; ++unit)
        clients.push_back(std::make_unique<StreamingPosts>(service, body_of(address_of(unit), 1), kPerUnit,
                                                           "127.0.0." + std::to_string(10 + unit)));
    // A 503 says that the unit's queue is full: its requests come faster
    // than the 20 ms pause lets them go. Once all but a queue's worth are
    // answered, the rest are in the service, not in the listening socket's
    // backlog, which the stop closes unread.
    for (int unit = 0; unit < kUnits; ++unit)
        ASSERT_TRUE(clients[unit]->wait_for(kPerUnit - kQueued, "503 1", 20)) << unit;
    const long long signalled = monotonic_microseconds();
    double seconds = 0;
    EXPECT_EQ(service.stop(SIGTERM, &seconds), 0) << service.log();
    EXPECT_LT(seconds, 2.0);

    testbed.settle();
    auto by_unit = records_by_unit(testbed);
    for (int unit = 0; unit < kUnits; ++unit) {
        SCOPED_TRACE("unit " + std::to_string(unit));
        const Lines lines = clients[unit]->finish();
        EXPECT_EQ(lines.size(), static_cast<std::size_t>(kPerUnit));
        const int written = count_of(lines, "200 ");
        EXPECT_EQ(written + count_of(lines, "503 1"), kPerUnit);
        EXPECT_GE(written, kQueued);
        EXPECT_EQ(by_unit[unit].size(), static_cast<std::size_t>(written));
        const auto after = std::count_if(by_unit[unit].begin(), by_unit[unit].end(),
                                         [&](const WriteRecord& record) { return record.microseconds > signalled; });
        EXPECT_GT(after, 0);
        expect_paced(by_unit[unit], unit);
    }
    EXPECT_TRUE(only_whole_frames(testbed));
    const std::string log = service.log();
    EXPECT_NE(log.find("queue full"), std::string::npos) << log;
    EXPECT_NE(log.find("pelvan-serve: stopped\n"), std::string::npos) << log;
}

}  // namespace
