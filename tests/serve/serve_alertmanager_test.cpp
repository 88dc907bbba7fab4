// Real Prometheus and Alertmanager on loopback ports, Alertmanager's webhook
// to pelvan-serve with the token as Alertmanager sends it: a rule that is
// always true fires and the unit shows the route's scene; the rule is changed
// and Prometheus reloaded, the alert resolves and the unit shows its idle
// scene again.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "serve_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

// The frames of the two scenes in the test's configuration: kOff comes from "reset", and the last
// five bytes of kRed are the values of "0x55,1,2,0,0".
constexpr char kOff[] = "00 55 AA 47 00 00 00 00 00";
constexpr char kRed[] = "00 55 AA 45 55 01 02 00 00";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A loopback port free now.
int free_port()
{
    // Binding to port 0 makes the system pick a port; the socket is closed again so that the
    // program started next can bind that number itself.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

std::string folder()
{
    // mkdtemp() writes the final name over the X's, so this must be a writable array. A failure
    // gives an empty string, which the test checks for.
    char path[] = "/tmp/pelvan-alerts-XXXXXX";
    return mkdtemp(path) != nullptr ? path : "";
}

// The stream is a temporary, so the file is written out and closed when the statement ends, before
// a program is started or told to reload. Old content is replaced.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A program started in the background, outside the emulated /dev and /sys,
// its output in `log`; ended with SIGTERM at the end.
struct Background {
    Background(const std::vector<std::string>& argv, const std::string& log_path) : log(log_path)
    {
        pid = fork();
        if (pid == 0) {
            // The child would otherwise inherit the preloaded library and see the emulated
            // devices.
            unsetenv("LD_PRELOAD");
            const int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            std::vector<char*> args;
            for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
            // execvp() finds the end of the arguments by this null pointer. The other pointers
            // lead into argv, which outlives the call.
            args.push_back(nullptr);
            execvp(args[0], args.data());
            // Reached only when the program could not be run. _exit() leaves without the exit
            // handlers and buffered output that the child copied from the test process.
            _exit(127);
        }
    }
    ~Background()
    {
        // After a failed fork pid is -1, and kill() with -1 would signal every process this user
        // may signal.
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        // waitpid() gives 0 while the child still runs, so it has 100 turns of 50 ms, about 5 s,
        // to end after SIGTERM.
        for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::string text() const
    {
        std::ifstream file(log);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    pid_t pid = -1;
    std::string log;
};

// Asks every 100 ms until the answer is 200; any other outcome, such as a server that does not
// listen yet, just leads to another try. The time is checked between tries, so a slow one can run
// past the deadline.
bool wait_ready(const std::string& url, double seconds)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (curl({url}).status == 200) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Waits until the last frame the unit received is `frame`.
bool wait_for_last_frame(HidrawTestbed& testbed, const std::string& frame, std::size_t at_least, double seconds)
{
    // `at_least` tells a new frame from an equal older one: the idle frame at the end must be
    // record 3 or later, as record 1 has the same bytes. It must be 1 or more, or back() could be
    // called on an empty list. The records are looked at before the clock, so there is at least
    // one look.
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        testbed.settle();
        const std::vector<WriteRecord> records = testbed.records();
        if (records.size() >= at_least && hex_bytes(records.back().bytes) == frame) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Only AlwaysOn depends on `expression`. JustInfo fires throughout, with a severity that the
// test's only route does not match. Neither rule has a "for" time, so an alert fires at the first
// evaluation that returns a sample.
std::string rules(const std::string& expression)
{
    return "groups:\n"
           "- name: light\n"
           "  interval: 1s\n"
           "  rules:\n"
           "  - alert: AlwaysOn\n"
           "    expr: " + expression + "\n"
           "    labels:\n"
           "      severity: critical\n"
           "  - alert: JustInfo\n"
           "    expr: vector(1)\n"
           "    labels:\n"
           "      severity: info\n";
}

// The programs start in the order service, Alertmanager, Prometheus, because each one's address
// goes into the next one's configuration. They end in reverse order, as the objects are destroyed.
TEST(ServeAlertmanager, AlertFromPrometheusShowsOnTheUnitAndItsResolutionClearsIt)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    const std::string work = folder();
    ASSERT_FALSE(work.empty());
    const std::string token = "alert-token-0123456789abcdef";
    const std::string token_file = temporary_file(token, 0600);
    const std::string config = temporary_file(
        "[scenes]\nall-off = \"reset\"\nred-blink = \"0x55,1,2,0,0\"\n"
        "[units.0x261]\nidle = \"all-off\"\n"
        "[[alertmanager.routes]]\nmatch = { severity = \"critical\" }\nunit = \"0x261\"\nscene = \"red-blink\"\npriority = 90\n",
        0600);
    Service service({"--config", config, "--state-directory", work, "--token-file", token_file});
    ASSERT_TRUE(service.started()) << service.log();
    // The idle frame must be record 1 before any alert can arrive; the counts 2 and 3 further down
    // build on it.
    ASSERT_TRUE(wait_for_last_frame(testbed, kOff, 1, 5));

    const int alertmanager_port = free_port();
    // Alertmanager's default group times, 30 s and 5 min, would outlast the waits below, hence 1 s
    // for both. The credentials file is the service's own token file, so both sides use the same
    // token.
    write_file(work + "/alertmanager.yml",
               "route:\n"
               "  receiver: light\n"
               "  group_wait: 1s\n"
               "  group_interval: 1s\n"
               "  repeat_interval: 1h\n"
               "receivers:\n"
               "- name: light\n"
               "  webhook_configs:\n"
               "  - url: " + service.url("/v1/alertmanager") + "\n"
               "    send_resolved: true\n"
               "    http_config:\n"
               "      authorization:\n"
               "        credentials_file: " + token_file + "\n");
    const std::string alertmanager_address = "127.0.0.1:" + std::to_string(alertmanager_port);
    Background alertmanager({ALERTMANAGER, "--config.file=" + work + "/alertmanager.yml",
                             "--storage.path=" + work + "/alertmanager", "--web.listen-address=" + alertmanager_address,
                             "--cluster.listen-address="},
                            work + "/alertmanager.log");
    ASSERT_TRUE(wait_ready("http://" + alertmanager_address + "/-/ready", 20)) << alertmanager.text();

    const int prometheus_port = free_port();
    write_file(work + "/rules.yml", rules("vector(1)"));
    write_file(work + "/prometheus.yml",
               "global:\n"
               "  evaluation_interval: 1s\n"
               "rule_files: [" + work + "/rules.yml]\n"
               "alerting:\n"
               "  alertmanagers:\n"
               "  - static_configs:\n"
               "    - targets: ['" + alertmanager_address + "']\n");
    const std::string prometheus_address = "127.0.0.1:" + std::to_string(prometheus_port);
    // The resend delay, a minute by default, is how long Prometheus waits before it sends an alert
    // that still fires to Alertmanager again.
    Background prometheus({PROMETHEUS, "--config.file=" + work + "/prometheus.yml",
                           "--storage.tsdb.path=" + work + "/prometheus", "--web.listen-address=" + prometheus_address,
                           "--rules.alert.resend-delay=1s"},
                          work + "/prometheus.log");
    ASSERT_TRUE(wait_ready("http://" + prometheus_address + "/-/ready", 20)) << prometheus.text();

    // Fires: the route's scene.
    EXPECT_TRUE(wait_for_last_frame(testbed, kRed, 2, 20)) << service.log() << alertmanager.text();
    const std::string bearer = "Authorization: Bearer " + token;
    const Reply signals = curl({"-H", bearer, service.url("/v1/signals")});
    // Only the start of the name is compared; the signal's scene is checked apart from it.
    EXPECT_TRUE(has(signals.body, "\"name\":\"alert:")) << signals.body;
    EXPECT_TRUE(has(signals.body, "\"scene\":\"red-blink\"")) << signals.body;

    // The rule is never true now: the alert resolves, the unit goes idle.
    write_file(work + "/rules.yml", rules("vector(1) > 2"));
    // SIGHUP makes Prometheus read its rule files again, so the new file has to be in place first.
    // "vector(1) > 2" filters out the only sample, and an empty result ends the alert.
    kill(prometheus.pid, SIGHUP);
    EXPECT_TRUE(wait_for_last_frame(testbed, kOff, 3, 30)) << service.log() << alertmanager.text();
    testbed.settle();
    Lines frames;
    for (const WriteRecord& record : testbed.records()) frames.push_back(hex_bytes(record.bytes));
    // The whole list is compared, so neither a repeated notification nor the info alert may have
    // caused a frame of its own.
    EXPECT_EQ(frames, (Lines{kOff, kRed, kOff}));

    // The alert that no route takes was counted and passed over.
    const std::string metrics = curl({"-H", bearer, service.url("/metrics")}).body;
    EXPECT_TRUE(has(metrics, "pelvan_alerts_total{outcome=\"raised\"}")) << metrics;
    // How often Alertmanager posts depends on timing, so these two counters are held against 0 and
    // not against an exact number.
    EXPECT_FALSE(has(metrics, "pelvan_alerts_total{outcome=\"ignored\"} 0")) << metrics;
    EXPECT_FALSE(has(metrics, "pelvan_alerts_total{outcome=\"resolved\"} 0")) << metrics;
    // A 401 in the log would mean that the service had turned down a request for its token.
    EXPECT_FALSE(has(service.log(), ": 401, ")) << service.log();
}

}  // namespace
