#include "request_queue.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "device_request.h"
#include "service_metrics.h"
#include "unit_listing.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Job {
    bool is_listing;
    RequestDone request_done;
    ListingDone listing_done;
    void* context;
    Clock::time_point submitted;
    std::size_t length;
    char tail[kMaxRequestTail];
};

// A ring of jobs: `head` is the oldest, `count` of them wait.
struct Queue {
    std::mutex lock;
    std::condition_variable wake;
    Job jobs[kQueueCapacity];
    unsigned head = 0;
    unsigned count = 0;
    bool stopping = false;
    Clock::time_point deadline;  // when stopping: jobs still waiting then are refused
    std::thread worker;
};

Queue queue;

// Takes a free place at the ring's end, or says why there is none; called with the lock held.
SubmitStatus reserve(Job*& job)
{
    if (queue.stopping) return SubmitStatus::kStopping;
    if (queue.count == kQueueCapacity) return SubmitStatus::kQueueFull;
    job = &queue.jobs[(queue.head + queue.count) % kQueueCapacity];
    return SubmitStatus::kQueued;
}

void refuse(Job& job)
{
    if (job.is_listing) {
        UnitListing listing{};
        listing.stopping = true;
        job.listing_done(job.context, listing);
        return;
    }
    RequestOutcome outcome{};
    outcome.result = RequestResult::stopping;
    outcome.address = -1;
    std::snprintf(outcome.reason, sizeof outcome.reason, "the service is stopping; the request was not carried out");
    count_request_result(outcome.result);
    job.request_done(job.context, outcome);
}

void carry_out(Job& job)
{
    if (job.is_listing) {
        UnitListing listing = list_present_units();
        job.listing_done(job.context, listing);
        return;
    }
    const RequestOutcome outcome = carry_out_tail(job.tail, job.length);
    count_request_result(outcome.result);
    if (outcome.recognised)
        observe_request_latency(std::chrono::duration<double>(Clock::now() - job.submitted).count());
    set_units_attached(open_unit_count());
    job.request_done(job.context, outcome);
}

void run_worker()
{
    std::unique_lock<std::mutex> hold(queue.lock);
    for (;;) {
        queue.wake.wait(hold, [] { return queue.count > 0 || queue.stopping; });
        if (queue.count == 0) return;  // stopping, and nothing waits
        // A copy, so that the ring's place is free while the job runs.
        Job job = queue.jobs[queue.head];
        queue.head = (queue.head + 1) % kQueueCapacity;
        --queue.count;
        const bool late = queue.stopping && Clock::now() >= queue.deadline;
        hold.unlock();
        if (late)
            refuse(job);
        else
            carry_out(job);
        hold.lock();
    }
}

}  // namespace

SubmitStatus submit_request(const char* tail, std::size_t length, RequestDone done, void* context)
{
    std::lock_guard<std::mutex> hold(queue.lock);
    Job* job = nullptr;
    const SubmitStatus status = reserve(job);
    if (status != SubmitStatus::kQueued) return status;
    if (length > kMaxRequestTail) length = kMaxRequestTail;
    job->is_listing = false;
    job->request_done = done;
    job->listing_done = nullptr;
    job->context = context;
    job->submitted = Clock::now();
    job->length = length;
    std::memcpy(job->tail, tail, length);
    ++queue.count;
    queue.wake.notify_one();
    return status;
}

SubmitStatus submit_unit_listing(ListingDone done, void* context)
{
    std::lock_guard<std::mutex> hold(queue.lock);
    Job* job = nullptr;
    const SubmitStatus status = reserve(job);
    if (status != SubmitStatus::kQueued) return status;
    job->is_listing = true;
    job->request_done = nullptr;
    job->listing_done = done;
    job->context = context;
    job->submitted = Clock::now();
    job->length = 0;
    ++queue.count;
    queue.wake.notify_one();
    return status;
}

void start_request_worker() { queue.worker = std::thread(run_worker); }

void stop_request_worker(double deadline_seconds_from_now)
{
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        queue.stopping = true;
        queue.deadline =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(deadline_seconds_from_now));
        queue.wake.notify_one();
    }
    if (queue.worker.joinable()) queue.worker.join();
}
