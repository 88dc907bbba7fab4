#include "request_queue.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "device/unit_address.h"
#include "device_request.h"
#include "service_metrics.h"
#include "unit_listing.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kSlotCount = 256;
constexpr unsigned kListingLine = kSlotCount;  // the line after the slots' lines
constexpr unsigned kLineCount = kSlotCount + 1;
constexpr unsigned kNoJob = ~0u;

struct Job {
    bool is_listing;
    RequestDone request_done;
    ListingDone listing_done;
    void* context;
    Clock::time_point submitted;
    unsigned next;  // the job behind it in its line, or kNoJob; in the free list, the next free one
    std::size_t length;
    char tail[kMaxRequestTail];
};

// One worker's line of jobs, oldest first.
struct Line {
    std::condition_variable wake;  // its worker waits here for a job or the stop
    unsigned head = kNoJob;
    unsigned last = kNoJob;
    unsigned count = 0;
    bool unit_open = false;  // its unit is held open, as far as its last request told
    bool has_worker = false;
    pthread_t worker;
};

// Every line draws its jobs from one pool, which bounds them all together.
// One lock for all of it: it is held only to move a job in or out.
struct Queues {
    std::mutex lock;
    std::condition_variable room;  // submitters waiting for a free place
    // Allocated with the first job: a global array would take its whole size
    // in the Windows program's file, as MinGW keeps it among initialised data.
    Job* jobs = nullptr;
    unsigned free_head = kNoJob;
    unsigned used = 0;
    bool pool_linked = false;
    Line lines[kLineCount];
    bool running = false;  // start_request_worker has run: a line's worker starts with its first job
    bool stopping = false;
};

Queues queues;

unsigned open_units()
{
    unsigned count = 0;
    for (unsigned i = 0; i < kSlotCount; ++i) count += queues.lines[i].unit_open;
    return count;
}

// What the request tells of whether its slot now holds its unit open.
bool leaves_unit_open(const RequestOutcome& outcome, bool was_open)
{
    switch (outcome.result) {
    case RequestResult::written: return true;
    case RequestResult::no_unit:
    case RequestResult::write_failed: return false;
    default: return was_open;
    }
}

void carry_out(Job& job, Line& line)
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
    {
        std::lock_guard<std::mutex> hold(queues.lock);
        line.unit_open = leaves_unit_open(outcome, line.unit_open);
        set_units_attached(open_units());
    }
    job.request_done(job.context, outcome);
}

void* run_worker(void* argument)
{
    Line* line = static_cast<Line*>(argument);
    std::unique_lock<std::mutex> hold(queues.lock);
    for (;;) {
        line->wake.wait(hold, [line] { return line->count > 0 || queues.stopping; });
        // Stopping ends a worker only once its line is empty: whatever was
        // queued is carried out.
        if (line->count == 0) return nullptr;
        // A copy, so that the pool's place is free while the job runs.
        const unsigned index = line->head;
        Job job = queues.jobs[index];
        line->head = job.next;
        if (line->head == kNoJob) line->last = kNoJob;
        --line->count;
        queues.jobs[index].next = queues.free_head;
        queues.free_head = index;
        --queues.used;
        queues.room.notify_all();
        hold.unlock();
        carry_out(job, *line);
        hold.lock();
    }
}

// Starts the line's worker unless it runs; false when no thread could be had.
// Called with the lock held.
bool start_worker(Line& line)
{
    if (line.has_worker) return true;
    line.has_worker = pthread_create(&line.worker, nullptr, run_worker, &line) == 0;
    return line.has_worker;
}

bool has_room(const Line& line) { return line.count < kQueueCapacity && queues.used < kTotalCapacity; }

// Puts a job at the end of `line`, or nullptr when it could not run: no
// place is taken then. Called with the lock held, not stopping, with room.
Job* append(Line& line)
{
    if (queues.running && !start_worker(line)) return nullptr;
    if (!queues.pool_linked) {
        queues.jobs = new (std::nothrow) Job[kTotalCapacity];
        if (queues.jobs == nullptr) return nullptr;
        for (unsigned i = 0; i < kTotalCapacity; ++i) queues.jobs[i].next = i + 1 < kTotalCapacity ? i + 1 : kNoJob;
        queues.free_head = 0;
        queues.pool_linked = true;
    }
    const unsigned index = queues.free_head;
    Job& job = queues.jobs[index];
    queues.free_head = job.next;
    ++queues.used;
    job.next = kNoJob;
    if (line.last == kNoJob)
        line.head = index;
    else
        queues.jobs[line.last].next = index;
    line.last = index;
    ++line.count;
    line.wake.notify_one();
    return &job;
}

void fill_request(Job& job, const char* tail, std::size_t length, RequestDone done, void* context)
{
    if (length > kMaxRequestTail) length = kMaxRequestTail;
    job.is_listing = false;
    job.request_done = done;
    job.listing_done = nullptr;
    job.context = context;
    job.submitted = Clock::now();
    job.length = length;
    std::memcpy(job.tail, tail, length);
}

// The line of the slot the request reaches; a tail that is no request
// reaches none, and any line will do (the last).
Line& line_of(const char* tail, std::size_t length) { return queues.lines[slot_of(address_of_tail(tail, length))]; }

}  // namespace

SubmitStatus submit_request(const char* tail, std::size_t length, RequestDone done, void* context)
{
    Line& line = line_of(tail, length);
    std::lock_guard<std::mutex> hold(queues.lock);
    if (queues.stopping) return SubmitStatus::kStopping;
    if (!has_room(line)) return SubmitStatus::kQueueFull;
    Job* job = append(line);
    if (job == nullptr) return SubmitStatus::kQueueFull;
    fill_request(*job, tail, length, done, context);
    return SubmitStatus::kQueued;
}

SubmitStatus submit_request_waiting(const char* tail, std::size_t length, RequestDone done, void* context)
{
    Line& line = line_of(tail, length);
    std::unique_lock<std::mutex> hold(queues.lock);
    queues.room.wait(hold, [&line] { return queues.stopping || has_room(line); });
    if (queues.stopping) return SubmitStatus::kStopping;
    Job* job = append(line);
    if (job == nullptr) return SubmitStatus::kQueueFull;
    fill_request(*job, tail, length, done, context);
    return SubmitStatus::kQueued;
}

SubmitStatus submit_unit_listing(ListingDone done, void* context)
{
    Line& line = queues.lines[kListingLine];
    std::lock_guard<std::mutex> hold(queues.lock);
    if (queues.stopping) return SubmitStatus::kStopping;
    if (!has_room(line)) return SubmitStatus::kQueueFull;
    Job* job = append(line);
    if (job == nullptr) return SubmitStatus::kQueueFull;
    job->is_listing = true;
    job->request_done = nullptr;
    job->listing_done = done;
    job->context = context;
    job->submitted = Clock::now();
    job->length = 0;
    return SubmitStatus::kQueued;
}

void start_request_worker()
{
    std::lock_guard<std::mutex> hold(queues.lock);
    queues.running = true;
    for (Line& line : queues.lines)
        if (line.count > 0) start_worker(line);
}

void stop_request_worker()
{
    {
        std::lock_guard<std::mutex> hold(queues.lock);
        queues.stopping = true;
        for (Line& line : queues.lines) line.wake.notify_one();
        queues.room.notify_all();
    }
    // No worker starts once stopping is set, so the set joined here is whole.
    for (Line& line : queues.lines)
        if (line.has_worker) pthread_join(line.worker, nullptr);
}
