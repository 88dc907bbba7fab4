// Hostile clients end to end: a request hidden behind a body framed two
// ways, and a flood of refusals that must not flood the log.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>

#include "serve_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sends `request` on a new connection and reads until the service closes
// it (true) or 5 s pass (false); what came back in `answer`.
bool exchange_raw(int port, const std::string& request, std::string& answer)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return false;
    }
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    bool closed = false;
    while (!closed && Clock::now() < deadline) {
        pollfd watch{fd, POLLIN, 100};
        if (poll(&watch, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0)
            closed = true;
        else
            answer.append(buffer, static_cast<std::size_t>(count));
    }
    close(fd);
    return closed;
}

int count_of(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

struct SmuggleCase {
    const char* name;
    std::string request;
};

void PrintTo(const SmuggleCase& c, std::ostream* out) { *out << c.name; }

class Smuggling : public testing::TestWithParam<SmuggleCase> {};

const std::string kHidden = "POST /v1/request HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\n0x262";

// A body that could be read two ways: one answer, 400, the connection
// closed, and neither the request nor the one hidden behind it written.
TEST_P(Smuggling, IsAnswered400AndClosedWithNothingWritten)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    testbed.add_interface(kVendor, 0x0262);
    Service service;
    ASSERT_TRUE(service.started()) << service.log();

    std::string answer;
    EXPECT_TRUE(exchange_raw(service.port(), GetParam().request, answer)) << answer;
    EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << answer;
    EXPECT_EQ(count_of(answer, "HTTP/1."), 1) << answer;
    EXPECT_TRUE(is_json(answer.substr(answer.find("\r\n\r\n") + 4))) << answer;
    testbed.settle();
    EXPECT_TRUE(testbed.records().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Serve, Smuggling,
    testing::Values(
        SmuggleCase{"two_content_lengths", "POST /v1/request HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n"
                                           "Content-Length: " + std::to_string(5 + kHidden.size()) +
                                               "\r\n\r\n0x261" + kHidden},
        SmuggleCase{"chunked_and_content_length", "POST /v1/request HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\n"
                                                  "Transfer-Encoding: chunked\r\n\r\n5\r\n0x261\r\n0\r\n\r\n" + kHidden},
        SmuggleCase{"chunked_and_content_length_http10", "POST /v1/request HTTP/1.0\r\nContent-Length: 4\r\n"
                                                         "Transfer-Encoding: chunked\r\n\r\n5\r\n0x261\r\n0\r\n\r\n" + kHidden}),
    [](const testing::TestParamInfo<SmuggleCase>& info) { return std::string(info.param.name); });

// 2,000 requests without the token: the log says the first refusal and,
// once its interval (10 s) ends, at the latest at stop, how many more there
// were. A slower build (under Wine) may take longer than an interval: each
// interval then has its first line and its count, and they add up.
// Health needs no token.
TEST(Serve, RefusalsAreLoggedOncePerIntervalWithACount)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    const std::string file = temporary_file("a-token-for-the-light\n", 0600);
    Service service({"--token-file", file});
    ASSERT_TRUE(service.started()) << service.log();

    EXPECT_EQ(curl({service.url("/healthz")}).status, 200);
    std::string config;
    for (int i = 0; i < 2000; ++i)
        config += "url = \"" + service.url("/v1/request") + "\"\ndata = \"0x261\"\noutput = \"/dev/null\"\n"
                  "write-out = \"%{http_code}\\n\"\nnext\n";
    const std::string config_file = temporary_file(config, 0600);
    std::string codes;
    const auto started = std::chrono::steady_clock::now();
    run_to_end({"curl", "-s", "-K", config_file}, &codes, 120);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(count_of(codes, "401\n"), 2000);
    EXPECT_EQ(service.stop(SIGTERM), 0);

    const std::string log = service.log();
    const int said = count_of(log, ": 401, ");
    long counted = 0;
    const std::regex count_line("HTTP answers 401: ([0-9]+) more in the last ");
    for (std::sregex_iterator at(log.begin(), log.end(), count_line), end; at != end; ++at)
        counted += std::stol((*at)[1]);
    EXPECT_EQ(said + counted, 2000) << log.substr(0, 2000);
    EXPECT_EQ(count_of(log, "HTTP answers 401: "), said) << log.substr(0, 2000);  // a count for each interval
    if (seconds < 10)
        EXPECT_EQ(said, 1) << log.substr(0, 2000);
    else
        EXPECT_LE(said, 1 + static_cast<int>(seconds / 10)) << seconds << " s\n" << log.substr(0, 2000);
    testbed.settle();
    EXPECT_TRUE(testbed.records().empty());
    unlink(file.c_str());
    unlink(config_file.c_str());
}

}  // namespace
