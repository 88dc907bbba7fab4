// Each request the broker accepted is carried out once, in order: through a
// stop in the middle of a burst, a stalled broker, and two services that
// were given one client id.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "mqtt_suite.h"
#include "service_run.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kRequest = std::string(kPrefix) + "/request";

// Waits until `count()` reaches `wanted` or `seconds` pass; the last count.
template <typename Count>
std::size_t wait_for_count(Count count, std::size_t wanted, double seconds)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    std::size_t now = count();
    while (now < wanted && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        now = count();
    }
    return now;
}

// A figure of the service's metrics (-1 when absent).
long long metric(int http_port, const std::string& name)
{
    const std::string text = "\n" + http_get(http_port, "/metrics");
    const std::size_t at = text.find("\n" + name + " ");
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + name.size() + 2);
}

// The frames among `seen` that are `of`'s, in the order they came.
std::vector<std::string> only(const std::vector<std::string>& seen, const std::vector<std::string>& of)
{
    const std::set<std::string> own(of.begin(), of.end());
    std::vector<std::string> kept;
    for (const std::string& frame : seen)
        if (own.count(frame)) kept.push_back(frame);
    return kept;
}

class MqttOnce : public OnSuiteBroker {};

// SIGTERM while the device queue is full and the broker has more: what the
// service read it queues and carries out, what it did not it never
// acknowledges, so the broker keeps it for the next start.
TEST_F(MqttOnce, AStopInTheMiddleOfABurstLosesAndRepeatsNothing)
{
    struct Row {
        int requests;
        int stop_after_ms;
    };
    const Row rows[] = {{300, 3000}, {600, 2000}, {100, 300}};
    broker.start();
    const int http_port = free_port();
    // Where the deliveries' history is kept over the stop: a broker too busy
    // to read the last acknowledgements before the stop's wait ends sends
    // those requests again, and they are known.
    const std::string state = broker.folder() + "/state";
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    std::vector<std::string> arguments = service_arguments(broker, false, kPrefix, http_port);
    arguments.insert(arguments.end(), {"--state-directory", state});
    ServiceRun service(testbed, arguments, broker.folder());
    MqttTestClient panel(client_settings(broker, "panel"));
    ASSERT_EQ(panel.connect(), 0);
    int row_number = 0;
    for (const Row& row : rows) {
        ++row_number;
        service.start();
        wait_online(broker);
        std::vector<std::string> wanted;
        for (int i = 0; i < row.requests; ++i) {
            panel.publish(kRequest, output_request(row_number, i / 256, i % 256));
            wanted.push_back(output_frame(row_number, i / 256, i % 256));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(row.stop_after_ms));
        const std::size_t at_stop = only(frames(testbed), wanted).size();
        EXPECT_EQ(service.stop(), 0);
        const std::size_t after_stop = only(frames(testbed), wanted).size();
        service.start();
        // Distinct frames: one carried out twice must not stand in for one still to come.
        wait_for_count(
            [&] {
                const std::vector<std::string> seen = only(frames(testbed), wanted);
                return std::set<std::string>(seen.begin(), seen.end()).size();
            },
            wanted.size(), 30);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // what might come twice has come
        const std::vector<std::string> seen = only(frames(testbed), wanted);
        const std::set<std::string> distinct(seen.begin(), seen.end());
        std::printf("%d requests, SIGTERM at %d ms: %zu frames by then, %zu at the end of the stop; %zu frames in "
                    "all, %zu lost, %zu twice\n",
                    row.requests, row.stop_after_ms, at_stop, after_stop, seen.size(), wanted.size() - distinct.size(),
                    seen.size() - distinct.size());
        EXPECT_EQ(seen, wanted) << row.requests << " requests, SIGTERM at " << row.stop_after_ms << " ms\n"
                                << service.log();
        EXPECT_EQ(service.stop(), 0);
    }
}

// The frames each unit received, in order, as hex.
std::vector<std::vector<std::string>> frames_per_unit(const HidrawTestbed& testbed, int units)
{
    std::vector<std::vector<std::string>> found(units);
    for (const WriteRecord& record : testbed.records())
        if (record.unit >= 0 && record.unit < units) found[record.unit].push_back(hex_bytes(record.bytes));
    return found;
}

// The broker stands still (SIGSTOP) for 12 s in the middle of a stream to
// eight units: the service carries out what it holds (eight units at once)
// and gives up the silent broker (a ping after the 5 s keepalive, 5 s more
// for its answer), while its acknowledgements wait unread at the broker;
// then the broker goes on and sends everything unacknowledged again. What
// comes again is counted and not carried out a second time, so every light
// ends showing the last request published to it.
TEST_F(MqttOnce, AStalledBrokerHasEachRequestCarriedOutOnceInOrder)
{
    constexpr int kUnits = 8, kCount = 800;
    for (int unit = 1; unit < kUnits; ++unit) testbed.add_interface(0x10F7, 0x0261 + unit);
    broker.start();
    const int http_port = free_port();
    std::vector<std::string> arguments = service_arguments(broker, false, kPrefix, http_port);
    arguments.insert(arguments.end(), {"--mqtt-keepalive", "5"});
    ServiceRun service(testbed, arguments, broker.folder());
    service.start();
    wait_online(broker);

    TestClientSettings settings = client_settings(broker, "panel");
    settings.protocol = 4;
    settings.id = "stall-panel";  // a persistent session: what waits in it is sent again
    MqttTestClient panel(settings);
    ASSERT_EQ(panel.connect(), 0);
    std::vector<std::vector<std::string>> wanted(kUnits);
    for (int i = 0; i < kCount; ++i) {
        const int unit = i % kUnits;
        char request[64];
        std::snprintf(request, sizeof request, "0x%x,77,%x,%x,0,0", 0x261 + unit, i / 256, i % 256);
        panel.publish(kRequest, request);
        wanted[unit].push_back(output_frame(0x77, i / 256, i % 256));
    }
    wait_for_count([&] { return static_cast<std::size_t>(panel.acknowledged()); }, kCount, 20);
    broker.pause();
    std::this_thread::sleep_for(std::chrono::seconds(12));
    const std::size_t in_the_stall = frames(testbed).size();
    broker.resume();

    const auto distinct = [&] {
        std::size_t count = 0;
        for (const std::vector<std::string>& unit : frames_per_unit(testbed, kUnits))
            count += std::set<std::string>(unit.begin(), unit.end()).size();
        return count;
    };
    wait_for_count(distinct, kCount, 60);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // what might come twice has come
    const std::vector<std::vector<std::string>> seen = frames_per_unit(testbed, kUnits);
    std::size_t all = 0;
    for (const std::vector<std::string>& unit : seen) all += unit.size();
    const long long duplicates = metric(http_port, "pelvan_mqtt_duplicates_total");
    const long long connections = metric(http_port, "pelvan_mqtt_connections_total");
    std::printf("%d requests to %d units through a 12 s stall: %zu frames during it; %zu frames, %zu lost, %zu twice; "
                "%lld connections, %lld recognised as sent again\n",
                kCount, kUnits, in_the_stall, all, kCount - distinct(), all - distinct(), connections, duplicates);
    for (int unit = 0; unit < kUnits; ++unit) {
        EXPECT_EQ(seen[unit], wanted[unit]) << "unit " << unit;
        ASSERT_FALSE(seen[unit].empty());
        EXPECT_EQ(seen[unit].back(), wanted[unit].back()) << "unit " << unit;
    }
    EXPECT_GE(connections, 2);  // the connection did drop
    EXPECT_EQ(service.stop(), 0);
}

// Two services given the same prefix on one machine, so the same client id:
// the one whose session was taken says so and waits, the other keeps it and
// carries out each request once.
TEST_F(MqttOnce, TwoServicesWithOneClientIdLeaveTheSessionWithOne)
{
    broker.start();
    HidrawTestbed second_testbed;
    second_testbed.add_interface(0x10F7, 0x0261);
    const std::string second_folder = broker.folder() + "/second";
    mkdir(second_folder.c_str(), 0755);
    const int first_port = free_port(), second_port = free_port();
    ServiceRun first(testbed, service_arguments(broker, false, kPrefix, first_port), broker.folder());
    ServiceRun second(second_testbed, service_arguments(broker, false, kPrefix, second_port), second_folder);
    first.start();
    wait_online(broker);
    const auto second_start = Clock::now();
    second.start();
    const auto said = [&] {
        return (first.log() + second.log()).find("took the session") != std::string::npos;
    };
    while (!said() && Clock::now() - second_start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(said()) << first.log() << second.log();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long long first_connections = metric(first_port, "pelvan_mqtt_connections_total");
    const long long second_connections = metric(second_port, "pelvan_mqtt_connections_total");
    EXPECT_LE(first_connections + second_connections, 4);  // a few takes at most, then one keeps it

    MqttTestClient panel(client_settings(broker, "panel"));
    ASSERT_EQ(panel.connect(), 0);
    std::vector<std::string> wanted;
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(panel.publish_acknowledged(kRequest, output_request(0x33, 0, i)), 0);
        wanted.push_back(output_frame(0x33, 0, i));
    }
    auto both = [&] {
        std::vector<std::string> all = frames(testbed);
        const std::vector<std::string> more = frames(second_testbed);
        all.insert(all.end(), more.begin(), more.end());
        return only(all, wanted);
    };
    wait_for_count([&] { return both().size(); }, wanted.size(), 20);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::vector<std::string> seen = both();
    std::printf("100 requests to two services with one client id: %zu frames (%zu and %zu); connections %lld and %lld\n",
                seen.size(), only(frames(testbed), wanted).size(), only(frames(second_testbed), wanted).size(),
                metric(first_port, "pelvan_mqtt_connections_total"), metric(second_port, "pelvan_mqtt_connections_total"));
    EXPECT_EQ(seen.size(), wanted.size());
    // One of them has the session and every request, in order.
    EXPECT_TRUE(only(frames(testbed), wanted) == wanted || only(frames(second_testbed), wanted) == wanted);
    // Neither took the session meanwhile.
    EXPECT_EQ(metric(first_port, "pelvan_mqtt_connections_total"), first_connections);
    EXPECT_EQ(metric(second_port, "pelvan_mqtt_connections_total"), second_connections);
    EXPECT_EQ(second.stop(), 0);
    EXPECT_EQ(first.stop(), 0);
}

}  // namespace
