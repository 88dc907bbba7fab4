// Ten services on one broker, each with its own emulated unit (a testbed of
// its own: hidraw_testbed), its own prefix and one shared group: 1,000
// requests spread over them and 20 group messages; each unit receives exactly
// its own frames and every group frame, each kind in the order published.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "mqtt_suite.h"

namespace {

constexpr int kServices = 10;
constexpr int kRequests = 1000;
// The test loop sends a group message on every (kRequests / kGroupMessages)th request, here every
// 50th, so the division must come out even: 30 messages would make the step 33 and send 31.
constexpr int kGroupMessages = 20;

std::string prefix_of(int service) { return "pelvan/s" + std::to_string(service); }

struct Running {
    pid_t testbed = -1;   // hidraw_testbed, which writes the records when the service ends
    std::string pid_file, records;
};

// The frames of a records file ("0 00 55 AA ..."), in order.
std::vector<std::string> read_records(const std::string& path)
{
    std::vector<std::string> found;
    std::ifstream file(path);
    std::string line;
    // Drops the unit digit and the space after it, so "0 00 55 AA" becomes "00 55 AA", the
    // spelling output_frame gives. Two characters are enough because each testbed here has one
    // unit, numbered 0.
    while (std::getline(file, line))
        if (line.size() > 2) found.push_back(line.substr(2));
    return found;
}

pid_t read_pid(const std::string& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pid_t pid = -1;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream file(path);
        // Opened afresh on each turn, since the file may not exist yet or may still be empty; the
        // read then fails and the loop tries again until the 20 s are over.
        if (file >> pid) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

TEST(MqttScale, TenServicesOneBrokerEachUnitGetsItsOwnFramesAndEveryGroupFrame)
{
    MosquittoBroker broker(test_folder());
    for (int s = 0; s < kServices; ++s) {
        const std::string prefix = prefix_of(s);
        broker.add_user({"service" + std::to_string(s), "secret" + std::to_string(s), {prefix + "/request", kGroupTopic},
                         {prefix + "/#"}});
    }
    broker.add_user({"panel", "panel-secret", {"pelvan/+/status", "pelvan/+/result"}, {"pelvan/+/request", kGroupTopic}});
    broker.start();

    MqttTestClient panel(client_settings(broker, "panel"));
    ASSERT_EQ(panel.connect(), 0);
    // Subscribed before a service starts, so no status or result is published too early to be
    // seen. In MQTT an answer of 0x80 or more means the subscription was refused.
    ASSERT_LT(panel.subscribe("pelvan/+/status"), 0x80);
    ASSERT_LT(panel.subscribe("pelvan/+/result"), 0x80);

    std::vector<Running> services(kServices);
    for (int s = 0; s < kServices; ++s) {
        Running& run = services[s];
        const std::string name = "service" + std::to_string(s);
        run.pid_file = broker.folder() + "/" + name + ".pid";
        run.records = broker.folder() + "/" + name + ".records";
        const std::string password = broker.password_file(name);
        // The shell writes its own pid, then exec puts the service in its place under that same
        // pid, so the file names the service itself. The program path arrives as $0 and its
        // options as $@. With setpriv the kernel kills the service if its parent dies first.
        run.testbed = start_command({HIDRAW_TESTBED, "--hid", "10f7:0261", "--records", run.records, "--timeout", "120",
                                     "--", "setpriv", "--pdeathsig", "KILL", "sh", "-c",
                                     "echo $$ > '" + run.pid_file + "'; exec \"$0\" \"$@\"", PELVAN_SERVE_PROGRAM,
                                     "--listen", "127.0.0.1:0", "--mqtt", broker.url(),
                                     "--mqtt-prefix", prefix_of(s), "--mqtt-group", kGroup, "--mqtt-user", name,
                                     "--mqtt-password-file", password});
    }
    ASSERT_TRUE(panel.wait_for(
        [](const std::vector<ReceivedMessage>& all) {
            return std::count_if(all.begin(), all.end(), [](const ReceivedMessage& m) { return m.payload == "online"; }) ==
                   kServices;
        },
        30));

    // Request k goes to service k % 10 with the bytes (0x55, k / 10, s); every
    // 50th is followed by a group message (0x66, g, 0).
    std::vector<std::vector<std::string>> own(kServices);
    std::vector<std::string> group;
    for (int k = 0; k < kRequests; ++k) {
        // Request 57, for one, goes to service 7 as 0x55, 5, 7. The middle byte runs from 0 to 99,
        // so the frames of one service all differ and a lost or repeated one shows.
        const int s = k % kServices;
        panel.publish(prefix_of(s) + "/request", output_request(0x55, k / kServices, s));
        own[s].push_back(output_frame(0x55, k / kServices, s));
        if (k % (kRequests / kGroupMessages) == 0) {
            const int g = static_cast<int>(group.size());
            panel.publish(kGroupTopic, output_request(0x66, g, 0));
            group.push_back(output_frame(0x66, g, 0));
        }
    }
    // A group message is answered by each service, so 1,000 + 20 * 10 = 1,200 results are due.
    const std::size_t results = kRequests + kGroupMessages * kServices;
    EXPECT_TRUE(panel.wait_for(
        [results](const std::vector<ReceivedMessage>& all) {
            return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const ReceivedMessage& m) {
                       return m.topic.size() > 7 && m.topic.compare(m.topic.size() - 7, 7, "/result") == 0;
                   })) >= results;
        },
        60));

    for (int s = 0; s < kServices; ++s) {
        const pid_t service = read_pid(services[s].pid_file);
        // A pid of -1 must not reach kill, where it means every process the caller may signal.
        ASSERT_GT(service, 0);
        ::kill(service, SIGTERM);
        int status = 0;
        // The records are written as the testbed ends, so it has to be gone before they are read.
        waitpid(services[s].testbed, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "service " << s << ": " << status;

        const std::vector<std::string> seen = read_records(services[s].records);
        std::vector<std::string> own_seen, group_seen;
        // Splitting keeps the order within each kind and leaves the order between requests and
        // group messages open. A stray frame lands in group_seen, so the comparison below fails as
        // well.
        for (const std::string& frame : seen) {
            const bool is_own = std::find(own[s].begin(), own[s].end(), frame) != own[s].end();
            const bool is_group = std::find(group.begin(), group.end(), frame) != group.end();
            EXPECT_TRUE(is_own || is_group) << "service " << s << " got a frame not meant for it: " << frame;
            (is_own ? own_seen : group_seen).push_back(frame);
        }
        EXPECT_EQ(own_seen, own[s]) << "service " << s;
        EXPECT_EQ(group_seen, group) << "service " << s;
    }
}

}  // namespace
