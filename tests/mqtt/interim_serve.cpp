// A stand-in for pelvan-serve until the service lands: the MQTT client on a
// plain queue and worker.
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "request/request.h"
#include "service/mqtt_client.h"

namespace {
// Runs the MQTT client against one in-process queue with a single worker. The links that main
// fills turn a request or a unit listing into a Job, and the worker takes jobs in order of arrival
// and hands each result to the job's own callback. A Job with units set is a listing; otherwise
// done must be set. The mutex guards the queue, and main only waits for a signal before it stops
// the client.
struct Job {
    std::string tail;
    std::function<void(const MqttRequestOutcome&)> done;
    std::function<void(const std::string&)> units;
};
std::mutex lock;
std::condition_variable wake;
std::deque<Job> jobs;
volatile sig_atomic_t stop = 0;

void worker()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(lock);
            wake.wait(hold, [] { return !jobs.empty(); });
            job = std::move(jobs.front());
            jobs.pop_front();
            // The worker and the submitters wait on the same condition variable, so all are woken:
            // a single wake-up could reach a waiter whose condition still fails.
            wake.notify_all();
        }
        // The mutex is released by now, so jobs can be queued while a callback or a request runs.
        if (job.units) { job.units("[]"); continue; }
        std::string copy = job.tail;
        MqttRequestOutcome outcome;
        outcome.recognised = carry_out_request(&copy[0]) == 1;
        outcome.written = outcome.recognised;
        if (!outcome.recognised) outcome.reason = "not a request";
        job.done(outcome);
    }
}
}  // namespace

int main(int argc, char** argv)
{
    MqttOptions options;
    std::string error;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!take_mqtt_option(argv[i], argv[i + 1], options, error)) { std::fprintf(stderr, "%s\n", error.c_str()); return 2; }
    if (!finish_mqtt_options(options, error)) { std::fprintf(stderr, "pelvan-serve: %s\n", error.c_str()); return 2; }
    std::thread(worker).detach();
    MqttServiceLinks links;
    links.submit = [](const std::string& tail, std::function<void(const MqttRequestOutcome&)> done) {
        std::unique_lock<std::mutex> hold(lock);
        // With 64 jobs waiting the caller blocks here until the worker takes one.
        wake.wait(hold, [] { return jobs.size() < 64; });
        jobs.push_back({tail, std::move(done), nullptr});
        wake.notify_all();
        return true;
    };
    links.list_units = [](std::function<void(const std::string&)> done) {
        std::lock_guard<std::mutex> hold(lock);
        jobs.push_back({"", nullptr, std::move(done)});
        wake.notify_all();
    };
    links.answer_json = [](const std::string& tail, const MqttRequestOutcome& o) {
        return "{\"request\":\"" + tail + "\",\"recognised\":" + (o.recognised ? "true" : "false") +
               ",\"written\":" + (o.written ? "true" : "false") + ",\"reason\":\"" + o.reason + "\"}";
    };
    if (!start_mqtt_client(options, links, error)) { std::fprintf(stderr, "%s\n", error.c_str()); return 1; }
    signal(SIGTERM, [](int) { stop = 1; });
    signal(SIGINT, [](int) { stop = 1; });
    while (!stop) pause();
    stop_mqtt_client();
    std::fprintf(stderr, "%s", mqtt_metrics_text().c_str());
    std::fflush(stderr);
    // The detached worker may still be waiting on the globals above; _exit ends the process
    // without destroying them under it.
    _exit(0);
}
