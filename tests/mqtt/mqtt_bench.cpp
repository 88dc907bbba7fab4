// The time of one request through the broker and pelvan-serve: publish a
// request, wait for its result, one at a time, on an idle service with one
// emulated unit. Not a test (ctest does not run it): bench/README.md gives
// the command and the figures.
#include <gtest/gtest.h>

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

TEST(MqttBench, RoundTripOfOneRequest)
{
    const int rounds = std::getenv("MQTT_BENCH_ROUNDS") ? std::atoi(std::getenv("MQTT_BENCH_ROUNDS")) : 300;
    MosquittoBroker broker(test_folder());
    add_suite_users(broker);
    broker.start();
    HidrawTestbed testbed;
    testbed.add_interface(0x10F7, 0x0261);
    ServiceRun service(testbed, service_arguments(broker, false), broker.folder());
    service.start();
    MqttTestClient panel(client_settings(broker, "panel"));
    ASSERT_EQ(panel.connect(), 0);
    ASSERT_LT(panel.subscribe(std::string(kPrefix) + "/result"), 0x80);
    ASSERT_LT(panel.subscribe(std::string(kPrefix) + "/status"), 0x80);
    ASSERT_TRUE(panel.wait_for_count(std::string(kPrefix) + "/status", 1, 10));

    const std::string result_topic = std::string(kPrefix) + "/result";
    std::vector<double> milliseconds;
    for (int i = 0; i < rounds + 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        panel.publish(std::string(kPrefix) + "/request", output_request(0x55, i % 256, 0));
        ASSERT_TRUE(panel.wait_for_count(result_topic, static_cast<std::size_t>(i + 1), 5));
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (i >= 5) milliseconds.push_back(ms);  // the first ones warm up
    }
    EXPECT_EQ(frames(testbed).size(), static_cast<std::size_t>(rounds + 5));
    const double median = percentile(milliseconds, 0.5), p99 = percentile(milliseconds, 0.99);
    std::printf("MQTT request, publish to result, %d rounds: median %.2f ms, 99th percentile %.2f ms; "
                "beyond the 20 ms pause: median %.2f ms, 99th percentile %.2f ms\n",
                rounds, median, p99, median - 20, p99 - 20);
    service.stop();
}

}  // namespace
