/*
 * Counts request outcomes and latencies and writes them out as Prometheus text. The counting
 * functions touch only static atomics that start at zero, so several threads may call them without
 * a lock; relaxed ordering is enough because no figure guards other data. metrics_text loads the
 * same atomics one after another, so its text is not a single snapshot. It turns the separate
 * bucket counts into running totals and ends with the registered front's own text, if there is
 * one.
 */
#include "service_metrics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

// The label of each result, in RequestResult's order.
constexpr const char* kResultLabels[kRequestResultCount] = {
    "written", "no_unit", "no_frames", "write_failed", "unusable", "queue_full", "stopping", "denied",
};

// Upper bounds of the latency buckets, in seconds: the 20 ms pause and one
// write is the floor, so the low buckets lie close above it.
constexpr double kLatencyBounds[] = {0.021, 0.0225, 0.025, 0.03, 0.05, 0.1, 0.25, 0.5, 1, 2.5};
constexpr int kBucketCount = sizeof kLatencyBounds / sizeof kLatencyBounds[0];

std::atomic<unsigned long long> results[kRequestResultCount];
std::atomic<unsigned long long> latency_buckets[kBucketCount];  // each counts its own range; summed when shown
std::atomic<unsigned long long> latency_count;
std::atomic<unsigned long long> latency_sum_microseconds;
std::atomic<unsigned> units_attached;
std::atomic<std::string (*)()> front_metrics{nullptr};

void append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& text, const char* format, ...)
{
    // One call yields at most 255 characters, since vsnprintf cuts the rest; a longer block needs
    // a larger buffer or a plain += on the text.
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    text += line;
}

}  // namespace

void count_request_result(RequestResult result)
{
    // The value is used as an index without a check, so the enum's values must run from 0 to
    // kRequestResultCount - 1, in the order of kResultLabels.
    results[static_cast<int>(result)].fetch_add(1, std::memory_order_relaxed);
}

void observe_request_latency(double seconds)
{
    // Finds the first bound that is not below the time: 0.0214 s passes 0.021 and stops at index 1
    // (0.0225), and a time equal to a bound stays in that bucket, as "le" requires. A time beyond
    // 2.5 s enters no bucket, only the sum and the count, so it shows under +Inf alone.
    int bucket = 0;
    while (bucket < kBucketCount && seconds > kLatencyBounds[bucket]) ++bucket;
    if (bucket < kBucketCount) latency_buckets[bucket].fetch_add(1, std::memory_order_relaxed);
    latency_sum_microseconds.fetch_add(static_cast<unsigned long long>(seconds * 1e6 + 0.5), std::memory_order_relaxed);
    latency_count.fetch_add(1, std::memory_order_relaxed);
}

void set_units_attached(unsigned count) { units_attached.store(count, std::memory_order_relaxed); }

std::string metrics_text()
{
    std::string text;
    text.reserve(2048);
    text += "# HELP pelvan_requests_total Requests by outcome.\n# TYPE pelvan_requests_total counter\n";
    for (int i = 0; i < kRequestResultCount; ++i)
        append(text, "pelvan_requests_total{outcome=\"%s\"} %llu\n", kResultLabels[i], results[i].load());
    append(text, "# HELP pelvan_frames_written_total Frames that reached a unit.\n"
                 "# TYPE pelvan_frames_written_total counter\npelvan_frames_written_total %llu\n",
           results[static_cast<int>(RequestResult::written)].load());
    append(text, "# HELP pelvan_write_failures_total Requests whose unit did not take the frame.\n"
                 "# TYPE pelvan_write_failures_total counter\npelvan_write_failures_total %llu\n",
           results[static_cast<int>(RequestResult::write_failed)].load());
    append(text, "# HELP pelvan_units_attached Units the service holds open.\n"
                 "# TYPE pelvan_units_attached gauge\npelvan_units_attached %u\n",
           units_attached.load());

    text += "# HELP pelvan_request_duration_seconds Time from submission to the end of a carried-out request.\n"
            "# TYPE pelvan_request_duration_seconds histogram\n";
    // Observations go on while this is read: +Inf and the count take the
    // larger of the count and the buckets' total, so no bucket exceeds +Inf.
    unsigned long long cumulative = 0;
    for (int i = 0; i < kBucketCount; ++i) {
        cumulative += latency_buckets[i].load();
        append(text, "pelvan_request_duration_seconds_bucket{le=\"%g\"} %llu\n", kLatencyBounds[i], cumulative);
    }
    const unsigned long long count = latency_count.load();
    const unsigned long long total = count > cumulative ? count : cumulative;
    append(text, "pelvan_request_duration_seconds_bucket{le=\"+Inf\"} %llu\n", total);
    append(text, "pelvan_request_duration_seconds_sum %.6f\n", latency_sum_microseconds.load() / 1e6);
    append(text, "pelvan_request_duration_seconds_count %llu\n", total);
    // One load into a local serves both the test and the call. The front's function runs on the
    // thread that asked for the metrics.
    if (std::string (*front)() = front_metrics.load()) text += front();
    return text;
}

void set_front_metrics(std::string (*text)()) { front_metrics = text; }
