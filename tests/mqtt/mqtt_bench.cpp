// The time of one request through the broker and pelvan-serve: publish a
// request, wait for its result, one at a time, on an idle service with one
// emulated unit; interleaved with the floor, the 20 ms pause and one write
// to the same unit through a node kept open. Not a test (ctest does not run
// it): bench/README.md gives the command and the figures.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "mqtt_suite.h"
#include "service_run.h"

namespace {

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const std::size_t at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

class MqttBench : public OnSuiteBroker {};

TEST_F(MqttBench, RoundTripOfOneRequest)
{
    const int rounds = std::getenv("MQTT_BENCH_ROUNDS") ? std::atoi(std::getenv("MQTT_BENCH_ROUNDS")) : 300;
    broker.start();
    ServiceRun service(testbed, service_arguments(broker, false), broker.folder());
    service.start();
    MqttTestClient panel(client_settings(broker, "panel"));
    ASSERT_EQ(panel.connect(), 0);
    ASSERT_LT(panel.subscribe(std::string(kPrefix) + "/result"), 0x80);
    ASSERT_LT(panel.subscribe(std::string(kPrefix) + "/status"), 0x80);
    ASSERT_TRUE(panel.wait_for_count(std::string(kPrefix) + "/status", 1, 10));

    const std::string result_topic = std::string(kPrefix) + "/result";
    const int node = open(testbed.node(0).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(node, 0);
    const unsigned char frame[9] = {0, 0x55, 0xAA, 0x45, 0x55, 1, 2, 0, 0};
    std::vector<double> mqtt, floor;
    auto since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (int i = 0; i < rounds + 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        panel.publish(std::string(kPrefix) + "/request", output_request(0x55, i % 256, 0));
        ASSERT_TRUE(panel.wait_for_count(result_topic, static_cast<std::size_t>(i + 1), 5));
        const double mqtt_ms = since(start);
        start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(write(node, frame, sizeof frame), 9);
        const double floor_ms = since(start);
        if (i >= 5) {  // the first rounds warm up
            mqtt.push_back(mqtt_ms);
            floor.push_back(floor_ms);
        }
    }
    close(node);
    EXPECT_EQ(frames(testbed).size(), static_cast<std::size_t>(2 * (rounds + 5)));
    const double median = percentile(mqtt, 0.5), p99 = percentile(mqtt, 0.99);
    const double floor_median = percentile(floor, 0.5), floor_p99 = percentile(floor, 0.99);
    std::printf("%d interleaved rounds, ms:\n"
                "| | median | 99th percentile |\n|---|---:|---:|\n"
                "| MQTT request, publish to result | %.2f | %.2f |\n"
                "| floor: 20 ms pause + one write | %.2f | %.2f |\n"
                "| broker and service beyond the floor | %.2f | %.2f |\n",
                rounds, median, p99, floor_median, floor_p99, median - floor_median, p99 - floor_p99);
    service.stop();
}

}  // namespace
