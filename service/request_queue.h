// The queues of requests and the device workers that carry them out: one
// worker for each unit, so that units are driven at the same time.
//
// Every request goes to the worker of its unit's slot: the low byte of the
// address the request core's reader finds in it (device_request.h). A worker
// owns its slot of device_slot_table: it carries out its requests one at a
// time, in arrival order, each with its 20 ms pause before its frame, through
// carry_out_request exactly as the command line runs it, so that a unit never
// receives two frames less than 20 ms apart. Workers for different slots run
// side by side; the device layer keeps what they share (the lookup, the
// report length) consistent. A worker starts with the first request for its
// slot and runs until the stop. Listings of units have a worker of their
// own; a tail that is no request goes to the worker of slot 0xFF.
//
// Limits: kQueueCapacity requests wait for one unit, kTotalCapacity for all
// units together. A full queue refuses for its unit alone; the requests for
// other units are neither refused nor delayed by it until the whole is full.
//
// The stop carries out every request already queued (a front may have told
// its sender it was taken) and refuses only new ones. Its length is bounded
// by the queues: each unit's worker has at most kQueueCapacity requests of
// 20 ms pause and a write each, about 0.7 s, and the units' workers run side
// by side. A lookup that finds nothing (the unit is gone) runs one at a time
// across the process and adds its walk of the interfaces, a few milliseconds
// at most: with every queue full of requests for absent units the stop
// stays within about 2 s.
//
// How a front (the HTTP side, an MQTT client, ...) uses it:
//   1. start_request_worker() once, before any front runs.
//   2. submit_request(tail, length, done, context): copies the command tail
//      (the text pelvan-output takes on its command line) into its unit's
//      queue and returns at once. kQueued: `done(context, outcome)` is called
//      exactly once later, on that unit's worker, with recognised, written,
//      the result and a reason in words; it must return quickly and not
//      block (hand the outcome to the front's own thread); the workers of
//      different units call it at the same time. kQueueFull (that unit's
//      queue holds kQueueCapacity, or all queues together kTotalCapacity, or
//      no thread could be had for the unit's worker) / kStopping: nothing was
//      queued and `done` is never called; answer "try again later".
//   3. submit_request_waiting: the same, but a full queue is waited for
//      (until a place is free or the service stops) instead of refused; for
//      a front that holds its own requests back meanwhile (MQTT).
//   4. submit_unit_listing(done, context): the same for a listing of units.
//   5. stop_request_worker() at shutdown: no more submissions (kStopping,
//      and a waiting submitter returns kStopping); every queued request and
//      listing is carried out; returns when every worker has ended.
// Every function here may be called from any thread.
//
// Metrics: the workers count every request they complete (its result, the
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
// How many submissions may wait at once for one unit (or for the listing).
constexpr unsigned kQueueCapacity = 32;
// How many may wait at once for all units together: every one holds an HTTP
// connection (suspended, or on Windows its thread waiting), and the HTTP side
// takes at most 1,000.
constexpr unsigned kTotalCapacity = 256;

enum class SubmitStatus { kQueued, kQueueFull, kStopping };

using RequestDone = void (*)(void* context, const RequestOutcome& outcome);
SubmitStatus submit_request(const char* tail, std::size_t length, RequestDone done, void* context);
// kQueued or kStopping; kQueueFull only when no thread could be had for the
// unit's worker.
SubmitStatus submit_request_waiting(const char* tail, std::size_t length, RequestDone done, void* context);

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
void stop_request_worker();
