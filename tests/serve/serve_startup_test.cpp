// Starting and stopping: the command line's and the configuration file's
// errors, the addresses it listens on, the sockets systemd passes, the
// reload on SIGHUP, and the stop on SIGTERM or SIGINT.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "serve_support.h"
#include "tests/program_under_test.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A socket listening on 127.0.0.1 with a port of the kernel's choosing.
int listening_socket(int& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd, 16);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

struct StartCase {
    const char* name;
    // "TAKEN" stands for a port in use, "LOOSE"/"SHORT" for such token files,
    // "BADCONFIG" for a configuration file with an unknown key on line 2
    std::vector<std::string> arguments;
    int status;
    const char* says;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class StartErrors : public testing::TestWithParam<StartCase> {};

// Each error is one line on standard error and a status other than 0.
TEST_P(StartErrors, AreOneClearLine)
{
    const StartCase& c = GetParam();
    int port = 0;
    const int taken = listening_socket(port);
    const std::string loose = temporary_file("a-token-of-twenty-chars", 0644);
    const std::string short_token = temporary_file("short", 0600);
    const std::string bad_config = temporary_file("listen = [\"127.0.0.1:0\"]\nport = 8261\n", 0644);
    std::vector<std::string> argv = program_command(serve_program());
    for (std::string word : c.arguments) {
        if (word == "TAKEN") word = "127.0.0.1:" + std::to_string(port);
        if (word == "LOOSE") word = loose;
        if (word == "SHORT") word = short_token;
        if (word == "BADCONFIG") word = bad_config;
        argv.push_back(word);
    }
    std::string log;
    EXPECT_EQ(run_to_end(argv, &log), c.status) << log;
    EXPECT_TRUE(has(log, c.says)) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(log.compare(0, 14, "pelvan-serve: "), 0) << log;
    close(taken);
    unlink(loose.c_str());
    unlink(short_token.c_str());
    unlink(bad_config.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Serve, StartErrors,
    testing::Values(
        StartCase{"port_taken", {"--listen", "TAKEN"}, 1, "cannot listen on 127.0.0.1:"},
        StartCase{"name_instead_of_address", {"--listen", "localhost:8261"}, 2, "is not an IPv4 or IPv6 address literal"},
        StartCase{"ipv6_without_brackets", {"--listen", "::1:8261"}, 2, "give ADDR:PORT"},
        StartCase{"port_out_of_range", {"--listen", "127.0.0.1:65536"}, 2, "the port must be a number"},
        StartCase{"unknown_argument", {"--port", "8261"}, 2, "unknown argument \"--port\""},
        StartCase{"missing_token_file", {"--token-file", "/nonexistent/token"}, 1, "cannot read the token file /nonexistent/token"},
        StartCase{"token_file_readable_by_others", {"--token-file", "LOOSE"}, 1, "(mode 0644): chmod 600"},
        StartCase{"token_too_short", {"--token-file", "SHORT"}, 1, "shorter than 16 characters"},
        StartCase{"other_address_without_token", {"--listen", "0.0.0.0:0"}, 1, "needs --token-file"},
        StartCase{"any_ipv6_without_token", {"--listen", "[::]:0"}, 1, "needs --token-file"},
        StartCase{"origin_with_a_path", {"--allow-origin", "http://a.example/page"}, 2, "give an origin as a browser sends it"},
        StartCase{"config_unknown_key", {"--config", "BADCONFIG"}, 2, ":2: port: not a setting of pelvan-serve"},
        StartCase{"config_absent", {"--config", "/nonexistent/pelvan-serve.toml"}, 2,
                  "cannot read the configuration file /nonexistent/pelvan-serve.toml"}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// IPv6 and IPv4 literals, both at once.
TEST(Serve, ListensOnIpv6AndIpv4Literals)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    Service service({"--listen", "[::1]:0", "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(service.started()) << service.log();
    EXPECT_TRUE(has(service.log(), "listening on [::1]:")) << service.log();
    EXPECT_EQ(curl({"-d", "0x261", service.url("/v1/request")}).status, 200);
    testbed.settle();
    EXPECT_EQ(testbed.records().size(), 1u);
}

// A socket it did not open, passed as systemd passes it.
TEST(Serve, ServesTheSocketSystemdPasses)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    int port = 0;
    const int fd = listening_socket(port);
    Service service({}, fd);
    close(fd);
    ASSERT_TRUE(service.started()) << service.log();
    EXPECT_EQ(service.port(), port);
    EXPECT_EQ(curl({"-d", "0x261", service.url("/v1/request")}).status, 200);
    testbed.settle();
    EXPECT_EQ(record_lines(testbed), std::vector<std::string>{std::string("0 ok ") + kResetFrame});
}

void write_file(const std::string& path, const std::string& text)
{
    const std::string fresh = path + ".new";
    std::ofstream(fresh, std::ios::binary | std::ios::trunc) << text;
    chmod(fresh.c_str(), 0600);
    rename(fresh.c_str(), path.c_str());
}

int status_with_token(const Service& service, const std::string& token)
{
    return curl({"-H", "Authorization: Bearer " + token, service.url("/v1/units")}).status;
}

// The file's settings are the service's; SIGHUP reads it and the token file
// again: the new token counts and the old one no longer does, a change that
// needs new sockets waits for a restart, and a bad file or token leaves the
// settings in force. Neither SIGHUP nor SIGUSR1, SIGUSR2 or SIGALRM ends it.
TEST(Serve, SighupReloadsTheTokenAndTheConfiguration)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    const std::string old_token = "old-token-0123456789", new_token = "new-token-9876543210";
    const std::string token = temporary_file(old_token, 0600);
    const std::string config = temporary_file("token-file = \"" + token + "\"\n", 0644);
    Service service({"--config", config});
    ASSERT_TRUE(service.started()) << service.log();
    EXPECT_TRUE(has(service.log(), "settings from " + config)) << service.log();
    EXPECT_EQ(status_with_token(service, old_token), 200);
    EXPECT_EQ(status_with_token(service, new_token), 401);

    write_file(token, new_token + "\n");
    write_file(config, "token-file = \"" + token + "\"\nallow-origin = [\"https://status.example.org\"]\n"
                       "[mqtt]\nprefix = \"pelvan/hall\"\n");
    ASSERT_EQ(kill(service.pid(), SIGHUP), 0);
    ASSERT_TRUE(service.log_shows("reloaded " + config)) << service.log();
    EXPECT_TRUE(has(service.log(), "the token from " + token + ", 1 allowed origin; not applied until a restart "
                                   "(systemctl restart pelvan-serve): mqtt.prefix\n"))
        << service.log();
    EXPECT_EQ(status_with_token(service, new_token), 200);
    EXPECT_EQ(status_with_token(service, old_token), 401);
    const Reply allowed = curl({"-i", "-H", "Origin: https://status.example.org", "-H",
                                "Authorization: Bearer " + new_token, service.url("/v1/units")});
    EXPECT_EQ(header_value(allowed, "access-control-allow-origin"), "https://status.example.org") << allowed.headers;

    // A bad file, then a token too short: each refused, the new token stays.
    write_file(config, "token-file = \"" + token + "\"\nlisten-on = [\"0.0.0.0:8261\"]\n");
    ASSERT_EQ(kill(service.pid(), SIGHUP), 0);
    ASSERT_TRUE(service.log_shows("reload refused, the settings in force stay: " + config + ":2: listen-on: not a"))
        << service.log();
    write_file(config, "token-file = \"" + token + "\"\n");
    write_file(token, "short");
    ASSERT_EQ(kill(service.pid(), SIGHUP), 0);
    ASSERT_TRUE(service.log_shows("is shorter than 16 characters")) << service.log();
    EXPECT_EQ(status_with_token(service, new_token), 200);

    for (const int stray : {SIGUSR1, SIGUSR2, SIGALRM}) ASSERT_EQ(kill(service.pid(), stray), 0);
    ASSERT_TRUE(service.log_shows("SIGUSR2 ignored")) << service.log();
    EXPECT_TRUE(has(service.log(), "SIGUSR1 ignored: SIGHUP reloads the settings, SIGTERM stops")) << service.log();
    EXPECT_EQ(status_with_token(service, new_token), 200);
    EXPECT_EQ(service.stop(SIGTERM), 0) << service.log();
    unlink(token.c_str());
    unlink(config.c_str());
}

// With sockets open to other machines, a reload that would drop the token is refused.
TEST(Serve, ReloadKeepsTheTokenOfARemoteSocket)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    const std::string token_text = "a-token-of-twenty-chars";
    const std::string token = temporary_file(token_text, 0600);
    const std::string config = temporary_file("token-file = \"" + token + "\"\n", 0644);
    Service service({"--config", config, "--listen", "127.0.0.1:0", "--listen", "0.0.0.0:0"});
    ASSERT_TRUE(service.started()) << service.log();
    write_file(config, "");
    ASSERT_EQ(kill(service.pid(), SIGHUP), 0);
    ASSERT_TRUE(service.log_shows("reload refused, the settings in force stay: without a token file the socket on 0.0.0.0:"))
        << service.log();
    EXPECT_EQ(status_with_token(service, token_text), 200);
    EXPECT_EQ(curl({service.url("/v1/units")}).status, 401);
    unlink(token.c_str());
    unlink(config.c_str());
}

class Stop : public testing::TestWithParam<int> {};

// Requests still queued when the signal comes are carried out or refused,
// each answered; the service ends with 0 within 2 s; a 200 is a frame.
TEST_P(Stop, FinishesOrRefusesWhatIsQueuedAndExitsZero)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    Service service;
    ASSERT_TRUE(service.started()) << service.log();

    // The signal comes once every request is inside the service (each of
    // them holds a descriptor until it is answered; an answered one left a
    // frame), not after a fixed time: a client still connecting when the
    // stop begins stays in the listening socket for the next start.
    const int idle_descriptors = descriptor_count(service.pid());
    std::vector<std::string> lines;
    std::thread clients([&] { lines = parallel_posts(service, "0x261,0x55,1,2", 30); });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (descriptor_count(service.pid()) - idle_descriptors + static_cast<int>(testbed.records().size()) < 30 &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    double seconds = 0;
    EXPECT_EQ(service.stop(GetParam(), &seconds), 0) << service.log();
    EXPECT_LT(seconds, 2.0);
    clients.join();

    int written = 0, refused = 0;
    for (const std::string& line : lines) {
        if (line.compare(0, 3, "200") == 0) ++written;
        else if (line == "503 1") ++refused;
        else ADD_FAILURE() << line;
    }
    EXPECT_EQ(lines.size(), 30u);
    EXPECT_GT(written, 0);
    testbed.settle();
    EXPECT_EQ(testbed.records().size(), static_cast<std::size_t>(written));
    EXPECT_TRUE(only_whole_frames(testbed));
    const std::string log = service.log();
    // What the stop is called where the signal reaches the service as
    // something else (Ctrl+C, for pelvan-serve.exe under Wine).
    std::string cause = environment_value("PELVAN_SERVE_STOP_CAUSE");
    if (cause.empty()) cause = GetParam() == SIGTERM ? "SIGTERM" : "SIGINT";
    EXPECT_TRUE(has(log, "stopping (" + cause + ")")) << log;
    EXPECT_TRUE(has(log, "pelvan-serve: stopped\n")) << log;
}

INSTANTIATE_TEST_SUITE_P(Serve, Stop, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) { return info.param == SIGTERM ? "sigterm" : "sigint"; });

}  // namespace
