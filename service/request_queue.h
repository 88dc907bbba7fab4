// The one queue of requests and the one device worker that carries them out.
//
// The worker thread owns device/ (device_slot_table, the frame, the backend)
// for the life of the process: every request and every listing of units runs
// on it, one at a time, in arrival order, each request with its 20 ms pause,
// through carry_out_request exactly as the command line runs it. Nothing
// else may touch device/.
//
// How a front (the HTTP side, an MQTT client, ...) uses it:
//   1. start_request_worker() once, before any front runs.
//   2. submit_request(tail, length, done, context): copies the command tail
//      (the text pelvan-output takes on its command line) into the queue and
//      returns at once. kQueued: `done(context, outcome)` is called exactly once
//      later, on the worker thread, with recognised, written, the result and
//      a reason in words; it must return quickly and not block (hand the
//      outcome to the front's own thread). kQueueFull / kStopping: nothing was
//      queued and `done` is never called; answer "try again later".
//   3. submit_unit_listing(done, context): the same for a listing of units.
//   4. stop_request_worker(deadline) at shutdown: no more submissions; the
//      queued ones are carried out until `deadline`, the rest are completed
//      with RequestResult::stopping; returns when the worker has ended.
// Every function here may be called from any thread.
//
// Metrics: the worker counts every request it completes (its result, the
// frame written, the latency from submission) in service_metrics.h; a front
// counts only what it refuses itself, with count_request_result (a full
// queue, a refused client), so every front's requests land in one set of
// figures that GET /metrics shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "request/request_outcome.h"  // RequestOutcome, RequestResult

// The longest tail accepted by submit_request.
constexpr std::size_t kMaxRequestTail = 1024;
// How many submissions may wait at once.
constexpr unsigned kQueueCapacity = 32;

enum class SubmitStatus { kQueued, kQueueFull, kStopping };

using RequestDone = void (*)(void* context, const RequestOutcome& outcome);
SubmitStatus submit_request(const char* tail, std::size_t length, RequestDone done, void* context);

// One HID interface of this vendor, as pelvan-list shows it.
struct UnitFacts {
    std::string path;
    std::int32_t address;        // -1 when the path names no address
    bool opens_for_writing;
    std::string why_not;         // why it does not open, in words; empty when it opens
    bool takes_reset;            // its address is one the reset form takes
    bool takes_output;           // its address is one that output frames go to
    bool reached;                // requests for its address reach this unit (the first that opens)
};
struct UnitListing {
    bool listed;                 // false: the platform gave no list of HID interfaces
    bool stopping;               // true: not listed, the service is stopping
    std::vector<UnitFacts> units;  // in lookup order
};
using ListingDone = void (*)(void* context, UnitListing& listing);
SubmitStatus submit_unit_listing(ListingDone done, void* context);

void start_request_worker();
void stop_request_worker(double deadline_seconds_from_now);
