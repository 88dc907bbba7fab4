// The broker and the network failing under pelvan-serve's MQTT client: every
// request the broker accepted reaches the unit, in order per publisher.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include "mqtt_suite.h"
#include "service_run.h"
#include "tcp_relay.h"

namespace {

const std::string kRequest = std::string(kPrefix) + "/request";

// Waits until the units have received every frame in `wanted` at least once.
bool wait_for_frames(const HidrawTestbed& testbed, const std::vector<std::string>& wanted, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const std::vector<std::string> seen = frames(testbed);
        const std::set<std::string> distinct(seen.begin(), seen.end());
        bool all = true;
        for (const std::string& frame : wanted) all &= distinct.count(frame) > 0;
        if (all) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The frames of one publisher as they came, each counted at its first arrival:
// a frame may come twice after a reconnect (at least once), never out of turn.
std::vector<std::string> first_arrivals(const std::vector<std::string>& seen, const std::vector<std::string>& of)
{
    const std::set<std::string> own(of.begin(), of.end());
    std::set<std::string> had;
    std::vector<std::string> order;
    for (const std::string& frame : seen)
        if (own.count(frame) && had.insert(frame).second) order.push_back(frame);
    return order;
}

bool is_running(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

class MqttFaults : public OnSuiteBroker {};

TEST_F(MqttFaults, RequestsQueuedWhileAwayOutliveABrokerKilledAndRestarted)
{
    broker.save_after_every_change();
    broker.start();

    ServiceRun service(testbed, service_arguments(broker, false), broker.folder());
    {
        MqttTestClient watcher(client_settings(broker, "panel"));
        ASSERT_EQ(watcher.connect(), 0);
        ASSERT_LT(watcher.subscribe(kStatus), 0x80);
        service.start();
        ASSERT_TRUE(watcher.wait_for_count(kStatus, 1, 10));  // the broker now holds its session
        ASSERT_EQ(service.stop(), 0);
    }

    std::vector<std::string> wanted;
    {
        MqttTestClient panel(client_settings(broker, "panel"));
        ASSERT_EQ(panel.connect(), 0);
        for (int i = 0; i < 40; ++i) {
            ASSERT_EQ(panel.publish_acknowledged(kRequest, output_request(0x55, i, 0)), 0);
            wanted.push_back(output_frame(0x55, i, 0));
        }
    }
    // mosquitto writes its store after each change, a moment after it has
    // acknowledged the change: that moment passes before the kill.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    broker.kill();
    broker.start();
    service.start();
    ASSERT_TRUE(wait_for_frames(testbed, wanted, 20)) << frames(testbed).size() << " frames";
    EXPECT_EQ(frames(testbed), wanted);
    EXPECT_EQ(service.stop(), 0);
}

TEST_F(MqttFaults, BrokerUnreachableAtStartIsReachedLater)
{
    const int http_port = free_port();
    ServiceRun service(testbed, service_arguments(broker, false, kPrefix, http_port), broker.folder());
    service.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(is_running(service.pid())) << "an unreachable broker ended the service";
    // HTTP is served meanwhile, and switches the light.
    std::string answer;
    EXPECT_EQ(run_command({"curl", "-s", "--fail", "-d", "0x261", "http://127.0.0.1:" + std::to_string(http_port) + "/v1/request"},
                          &answer),
              0)
        << answer;
    EXPECT_NE(http_get(http_port, "/metrics").find("pelvan_mqtt_connected 0"), std::string::npos);

    broker.start();
    wait_online(broker);
    MqttTestClient panel(client_settings(broker, "panel"));
    ASSERT_EQ(panel.connect(), 0);
    EXPECT_NE(http_get(http_port, "/metrics").find("pelvan_mqtt_connected 1"), std::string::npos);
    // The MQTT figures keep the exposition valid.
    std::string lint;
    EXPECT_EQ(run_command({"sh", "-c", "curl -s http://127.0.0.1:" + std::to_string(http_port) +
                                           "/metrics | promtool check metrics"},
                          &lint),
              0)
        << lint;
    std::vector<std::string> wanted{"00 55 AA 47 00 00 00 00 00"};
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(panel.publish_acknowledged(kRequest, output_request(0x55, i, 1)), 0);
        wanted.push_back(output_frame(0x55, i, 1));
    }
    ASSERT_TRUE(wait_for_frames(testbed, wanted, 10));
    EXPECT_EQ(frames(testbed), wanted);
    // A broker that no longer answers does not hold up the stop.
    broker.pause();
    const auto stop_start = std::chrono::steady_clock::now();
    EXPECT_EQ(service.stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stop_start, std::chrono::seconds(2));
    broker.resume();
}

// The broker stops (SIGSTOP) while two publishers stream requests, for longer
// than the service takes to give up a silent broker (a ping after the 5 s
// keepalive, 5 s more for its answer), so that the service drops the
// connection and tries again; then the broker continues (SIGCONT).
TEST_F(MqttFaults, AConnectionDroppedMidStreamLosesNoRequest)
{
    broker.start();
    const int http_port = free_port();
    std::vector<std::string> arguments = service_arguments(broker, false, kPrefix, http_port);
    arguments.insert(arguments.end(), {"--mqtt-keepalive", "5"});
    ServiceRun service(testbed, arguments, broker.folder());
    service.start();
    {
        MqttTestClient watcher(client_settings(broker, "panel"));
        ASSERT_EQ(watcher.connect(), 0);
        ASSERT_LT(watcher.subscribe(kStatus), 0x80);
        ASSERT_TRUE(watcher.wait_for_count(kStatus, 1, 10));
    }

    // Persistent sessions (MQTT 3.1.1, no clean session), so that what they
    // sent while the broker stood still is sent again and acknowledged.
    TestClientSettings own = client_settings(broker, "panel");
    own.protocol = 4;
    own.id = "stream-own";
    TestClientSettings group = own;
    group.id = "stream-group";
    MqttTestClient to_own(own), to_group(group);
    ASSERT_EQ(to_own.connect(), 0);
    ASSERT_EQ(to_group.connect(), 0);

    constexpr int kOwn = 150, kGroupCount = 50;
    std::vector<std::string> own_frames, group_frames;
    for (int i = 0; i < kOwn; ++i) own_frames.push_back(output_frame(0x55, i, 2));
    for (int i = 0; i < kGroupCount; ++i) group_frames.push_back(output_frame(0x66, i, 2));
    std::thread publishing([&] {
        for (int i = 0; i < kOwn; ++i) {
            to_own.publish(kRequest, output_request(0x55, i, 2));
            if (i % 3 == 0) to_group.publish(kGroupTopic, output_request(0x66, i / 3, 2));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    broker.pause();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const std::size_t before = frames(testbed).size();
    std::this_thread::sleep_for(std::chrono::seconds(8));
    // What the service held when the broker stopped has been written by now; nothing more came.
    EXPECT_EQ(frames(testbed).size(), before);
    EXPECT_LT(before, static_cast<std::size_t>(kOwn + kGroupCount));
    broker.resume();
    publishing.join();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while ((to_own.acknowledged() < kOwn || to_group.acknowledged() < kGroupCount) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(to_own.acknowledged(), kOwn);
    ASSERT_EQ(to_group.acknowledged(), kGroupCount);

    std::vector<std::string> all = own_frames;
    all.insert(all.end(), group_frames.begin(), group_frames.end());
    ASSERT_TRUE(wait_for_frames(testbed, all, 40)) << frames(testbed).size() << " frames";
    const std::vector<std::string> seen = frames(testbed);
    EXPECT_EQ(first_arrivals(seen, own_frames), own_frames);
    EXPECT_EQ(first_arrivals(seen, group_frames), group_frames);
    // Nothing but these frames.
    EXPECT_EQ(first_arrivals(seen, all).size(), std::set<std::string>(seen.begin(), seen.end()).size());
    const std::string metrics = http_get(http_port, "/metrics");
    // The connection did drop: the service is on its second one.
    EXPECT_NE(metrics.find("\npelvan_mqtt_connections_total 2\n"), std::string::npos) << metrics;
    const std::size_t at = metrics.find("\npelvan_mqtt_duplicates_total ");
    std::printf("%zu frames for %d requests; %s\n", seen.size(), kOwn + kGroupCount,
                at == std::string::npos ? "no duplicate count" : metrics.substr(at + 1, metrics.find('\n', at + 1) - at - 1).c_str());
    EXPECT_EQ(service.stop(), 0);
}

// The network between the service and the broker stands still for 12 s
// (a relay that stops carrying bytes) while 1,500 requests for eight units
// are published, then drops the connection with a reset. With the broker set
// up as pelvan-serve(8) says, every request is carried out once, in order
// for each unit; with mosquitto's default queue of 1000 messages, the broker
// drops the rest although it acknowledged them to the publisher: the limit
// the man page states.
TEST_F(MqttFaults, AFrozenThenResetConnectionLosesNothingWithTheDocumentedBrokerSettings)
{
    constexpr int kUnits = 8, kCount = 1500;
    for (int unit = 1; unit < kUnits; ++unit) testbed.add_interface(0x10F7, 0x0261 + unit);
    struct Row {
        const char* name;
        std::vector<std::string> settings;
        bool loses_none;
    };
    const Row rows[] = {
        {"documented", {"persistence true", "max_queued_messages 100000", "max_inflight_messages 20",
                        "set_tcp_nodelay true"}, true},
        {"default-queue", {"max_queued_messages 1000"}, false},
    };
    int row_number = 0;
    for (const Row& row : rows) {
        ++row_number;
        MosquittoBroker row_broker(test_folder() + "/" + row.name);
        add_suite_users(row_broker);
        for (const std::string& line : row.settings) row_broker.add_setting(line);
        row_broker.start();
        TcpRelay relay(row_broker.port());
        std::vector<std::string> arguments = service_arguments(row_broker, false);
        for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
            if (arguments[i] == "--mqtt") arguments[i + 1] = "mqtt://127.0.0.1:" + std::to_string(relay.port());
        ServiceRun service(testbed, arguments, row_broker.folder());
        service.start();
        wait_online(row_broker);
        relay.freeze();
        MqttTestClient panel(client_settings(row_broker, "panel"));
        ASSERT_EQ(panel.connect(), 0);
        std::vector<std::vector<std::string>> wanted(kUnits);
        std::vector<std::string> all;
        for (int i = 0; i < kCount; ++i) {
            const int unit = i % kUnits;
            char request[64];
            std::snprintf(request, sizeof request, "0x%x,%x,%x,%x,0,0", 0x261 + unit, 0x30 + row_number, i / 256,
                          i % 256);
            panel.publish(kRequest, request);
            wanted[unit].push_back(output_frame(0x30 + row_number, i / 256, i % 256));
            all.push_back(wanted[unit].back());
        }
        const auto published = std::chrono::steady_clock::now();
        const auto acknowledged_by = published + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                     std::chrono::duration<double>(deadline_seconds(20)));
        while (panel.acknowledged() < kCount && std::chrono::steady_clock::now() < acknowledged_by)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(panel.acknowledged(), kCount) << row.name;  // the broker has accepted every one
        std::printf("%s broker settings: %d requests acknowledged to their publisher in %.1f s\n", row.name, kCount,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - published).count());
        std::this_thread::sleep_for(std::chrono::seconds(12) - (std::chrono::steady_clock::now() - published));
        relay.reset();

        // Until every request has come, or nothing more comes for 3 s.
        const auto per_unit = [&] {
            std::vector<std::vector<std::string>> found(kUnits);
            const std::set<std::string> own(all.begin(), all.end());
            for (const WriteRecord& record : testbed.records()) {
                const std::string frame = hex_bytes(record.bytes);
                if (record.unit < kUnits && own.count(frame)) found[record.unit].push_back(frame);
            }
            return found;
        };
        const auto count = [&] {
            std::size_t n = 0;
            for (const auto& unit : per_unit()) n += unit.size();
            return n;
        };
        auto last_change = std::chrono::steady_clock::now();
        for (std::size_t before = count(), now; before < static_cast<std::size_t>(kCount);) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            now = count();
            if (now != before) last_change = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - last_change > std::chrono::duration<double>(deadline_seconds(3))) break;
            before = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // what might come twice has come
        const std::vector<std::vector<std::string>> seen = per_unit();
        std::size_t frames_seen = 0, distinct = 0;
        for (const auto& unit : seen) {
            frames_seen += unit.size();
            distinct += std::set<std::string>(unit.begin(), unit.end()).size();
        }
        std::printf("%s broker settings: %d requests through a connection frozen for 12 s and reset: %zu frames, "
                    "%zu lost, %zu twice\n",
                    row.name, kCount, frames_seen, kCount - distinct, frames_seen - distinct);
        if (row.loses_none) {
            for (int unit = 0; unit < kUnits; ++unit) EXPECT_EQ(seen[unit], wanted[unit]) << row.name << ", unit " << unit;
        } else {
            EXPECT_LT(distinct, static_cast<std::size_t>(kCount)) << row.name;
            EXPECT_EQ(frames_seen, distinct) << row.name;  // what came, came once
            EXPECT_NE(row_broker.log().find("dropped"), std::string::npos) << row.name;
        }
        EXPECT_EQ(service.stop(), 0);
    }
}

}  // namespace
