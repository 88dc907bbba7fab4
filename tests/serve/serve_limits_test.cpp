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

int connect_to(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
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

// 500 idle connections and one client trickling its headers a byte at a
// time: a real request is still answered within a second. Once the slow
// client stalls, it is cut off by the idle timeout like the idle ones.
TEST(Serve, IdleAndSlowClientsDoNotStallARequest)
{
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_NOFILE, &limit);
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    Service service;
    ASSERT_TRUE(service.started()) << service.log();

    std::vector<int> idle;
    for (int i = 0; i < 500; ++i) idle.push_back(connect_to(service.port()));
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
        EXPECT_LT(seconds, 1.0);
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
    EXPECT_LE(resident_kilobytes(service.pid()), resident + 256) << "VmRSS before: " << resident << " kB";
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
