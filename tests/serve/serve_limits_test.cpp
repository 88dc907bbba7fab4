// Slow, idle and many clients: none of them stalls a real request, and the
// service gives back every descriptor and its memory.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "serve_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// A connection to the service on 127.0.0.1 from the loopback address
// 127.0.0.`source` (every one of 127.0.0.0/8 is this machine's).
int connect_to(int port, int source = 1)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<std::uint32_t>(source));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether the peer closed `fd` (a read sees the end, or the connection reset).
bool closed_by_peer(int fd)
{
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, 0) <= 0) return false;
    char byte;
    return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

double seconds_for(const std::function<void()>& action)
{
    const auto started = Clock::now();
    action();
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// 500 idle connections (50 from each of ten addresses) and one client
// trickling its headers a byte at a time: a real request is still answered
// within a second. Once the slow client stalls, it is cut off by the idle
// timeout like the idle ones.
TEST(Serve, IdleAndSlowClientsDoNotStallARequest)
{
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_NOFILE, &limit);
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    Service service;
    ASSERT_TRUE(service.started()) << service.log();

    std::vector<int> idle;
    for (int i = 0; i < 500; ++i) idle.push_back(connect_to(service.port(), 2 + i % 10));
    ASSERT_EQ(std::count(idle.begin(), idle.end(), -1), 0);
    const int slow = connect_to(service.port());
    const std::string head = "POST /v1/request HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n";
    std::thread trickle([&] {
        for (char byte : head) {
            send(slow, &byte, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });

    double slowest = 0;
    for (int i = 0; i < 3; ++i) {
        Reply reply;
        const double seconds = seconds_for([&] { reply = curl({"-d", "0x261", service.url("/v1/request")}); });
        EXPECT_EQ(reply.status, 200);
        EXPECT_LT(seconds, deadline_seconds(1.0));
        slowest = std::max(slowest, seconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::printf("slowest of 3 requests beside 501 idle or slow clients: %.3f s (curl's start included)\n", slowest);
    trickle.join();
    testbed.settle();
    EXPECT_EQ(testbed.records().size(), 3u);

    // The idle timeout is 10 s; the slow client's last byte came ~2.5 s ago.
    const auto deadline = Clock::now() + std::chrono::seconds(12);
    bool slow_closed = false;
    int idle_closed = 0;
    while (Clock::now() < deadline && !(slow_closed && idle_closed == 500)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        slow_closed = slow_closed || closed_by_peer(slow);
        idle_closed = 0;
        for (int fd : idle) idle_closed += closed_by_peer(fd);
    }
    EXPECT_TRUE(slow_closed);
    EXPECT_EQ(idle_closed, 500);
    for (int fd : idle) close(fd);
    close(slow);
}

struct CrowdCase {
    const char* name;
    int addresses;     // 127.0.0.2, 127.0.0.3, ...
    int per_address;
};

void PrintTo(const CrowdCase& c, std::ostream* out) { *out << c.name; }

class SlowCrowds : public testing::TestWithParam<CrowdCase> {};

// Slow connections from a few addresses, each in the middle of its headers:
// an address holds at most 100 of them (the rest are closed at once), so a
// client on another address is answered within a second.
TEST_P(SlowCrowds, LeaveAClientElsewhereServed)
{
    const CrowdCase& c = GetParam();
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_NOFILE, &limit);
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    Service service;
    ASSERT_TRUE(service.started()) << service.log();

    const std::string head = "POST /v1/request HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: 1\r\n";
    std::vector<std::vector<int>> crowd(static_cast<std::size_t>(c.addresses));
    for (int i = 0; i < c.addresses * c.per_address; ++i) {
        const int fd = connect_to(service.port(), 2 + i % c.addresses);
        if (fd >= 0) send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        crowd[static_cast<std::size_t>(i % c.addresses)].push_back(fd);
    }

    double slowest = 0;
    for (int i = 0; i < 3; ++i) {
        Reply reply;
        const double seconds = seconds_for([&] {
            reply = curl({"--interface", "127.0.0.200", "-d", "0x261", service.url("/v1/request")});
        });
        EXPECT_EQ(reply.status, 200);
        EXPECT_LT(seconds, deadline_seconds(1.0));
        slowest = std::max(slowest, seconds);
    }
    std::printf("slowest of 3 requests beside %d slow connections from %d address(es): %.3f s\n",
                c.addresses * c.per_address, c.addresses, slowest);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const std::vector<int>& from_one : crowd) {
        int held = 0;
        for (int fd : from_one) held += fd >= 0 && !closed_by_peer(fd);
        EXPECT_LE(held, 100);
    }
    for (const std::vector<int>& from_one : crowd)
        for (int fd : from_one)
            if (fd >= 0) close(fd);
    testbed.settle();
    EXPECT_EQ(testbed.records().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Serve, SlowCrowds,
                         testing::Values(CrowdCase{"one_address_1050", 1, 1050}, CrowdCase{"eight_addresses_130_each", 8, 130}),
                         [](const testing::TestParamInfo<CrowdCase>& info) { return std::string(info.param.name); });

// Headers, or a body, sent a line or a byte every second are never idle for
// the idle timeout; the request must still be in within 10 s of the
// connection's start, or the connection is closed (with nothing written).
TEST(Serve, ARequestTrickledPastItsDeadlineIsCutOff)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    Service service;
    ASSERT_TRUE(service.started()) << service.log();

    const int headers = connect_to(service.port());
    const int body = connect_to(service.port());
    ASSERT_GE(headers, 0);
    ASSERT_GE(body, 0);
    const std::string head = "POST /v1/request HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    send(headers, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string with_length = head + "Content-Length: 100\r\n\r\n0x261";
    send(body, with_length.data(), with_length.size(), MSG_NOSIGNAL);

    const auto started = Clock::now();
    bool headers_closed = false, body_closed = false;
    // Up to 20 s of trickling; the deadline is 10 s.
    while (Clock::now() - started < std::chrono::seconds(20) && !(headers_closed && body_closed)) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (!headers_closed) send(headers, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
        if (!body_closed) send(body, " ", 1, MSG_NOSIGNAL);
        headers_closed = headers_closed || closed_by_peer(headers);
        body_closed = body_closed || closed_by_peer(body);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_TRUE(headers_closed);
    EXPECT_TRUE(body_closed);
    EXPECT_LT(seconds, 13.0);
    std::printf("trickled requests cut off after %.1f s\n", seconds);
    close(headers);
    close(body);
    testbed.settle();
    EXPECT_TRUE(testbed.records().empty());
}

// A curl config of `count` requests: a reset, a listing, a health check and
// 97 unusable requests in each hundred; every other hundred on a new
// connection per request, the rest on one kept-alive connection.
std::string request_config(const Service& service, int count)
{
    std::string config;
    for (int i = 0; i < count; ++i) {
        const int kind = i % 100;
        if (kind == 0)
            config += "url = \"" + service.url("/v1/request") + "\"\ndata = \"0x261\"\n";
        else if (kind == 1)
            config += "url = \"" + service.url("/v1/units") + "\"\n";
        else if (kind == 2)
            config += "url = \"" + service.url("/healthz") + "\"\n";
        else
            config += "url = \"" + service.url("/v1/request") + "\"\ndata = \"no request\"\n";
        if ((i / 100) % 2 == 1) config += "header = \"Connection: close\"\n";
        config += "output = \"/dev/null\"\nnext\n";
    }
    return config;
}

void send_requests(const Service& service, int count)
{
    // Four clients at once, each with a quarter.
    const std::string config = temporary_file(request_config(service, count / 4), 0600);
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i) clients.emplace_back([&] { run_to_end({"curl", "-s", "-K", config}, nullptr, 300); });
    for (std::thread& client : clients) client.join();
    unlink(config.c_str());
}

TEST(Serve, TenThousandRequestsLeaveNoDescriptorOrMemoryBehind)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    Service service;
    ASSERT_TRUE(service.started()) << service.log();

    send_requests(service, 2000);  // every path warmed up, the allocator's pools grown
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int descriptors = descriptor_count(service.pid());
    const long resident = resident_kilobytes(service.pid());
    send_requests(service, 10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(descriptor_count(service.pid()), descriptors);
#ifndef __SANITIZE_THREAD__  // ThreadSanitizer's shadow memory and histories grow with every request
    EXPECT_LE(resident_kilobytes(service.pid()), resident + 256) << "VmRSS before: " << resident << " kB";
#endif
    std::printf("descriptors %d, VmRSS %ld kB before, %ld kB after\n", descriptors, resident,
                resident_kilobytes(service.pid()));

    // Every request was answered: the service counted each one.
    const Reply metrics = curl({service.url("/metrics")});
    EXPECT_NE(metrics.body.find("pelvan_requests_total{outcome=\"written\"} 120\n"), std::string::npos) << metrics.body;
    EXPECT_NE(metrics.body.find("pelvan_requests_total{outcome=\"unusable\"} 11640\n"), std::string::npos) << metrics.body;
    testbed.settle();
    EXPECT_EQ(testbed.records().size(), 120u);
}

}  // namespace
