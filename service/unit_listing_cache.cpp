// The listing GET /v1/units answers with (unit_listing.h): one thread lists
// the units when the unit watch says they changed; readers take a copy.
#include <atomic>
#include <mutex>
#include <thread>

#include "unit_listing.h"
#include "unit_watch.h"

namespace {

// udev sets a new node's access just after the node appears: the listing
// waits for the changes to settle.
constexpr int kSettleMilliseconds = 250;
constexpr int kWaitMilliseconds = 200;        // how soon a stop is seen
constexpr int kUnwatchedListingSeconds = 5;   // without a watch of /dev

std::mutex lock;
UnitListing latest;
std::atomic<bool> stopping;
std::thread lister;

void keep(UnitListing listing)
{
    std::lock_guard<std::mutex> hold(lock);
    latest = std::move(listing);
}

void run_lister(UnitWatch* watch)
{
    int unwatched_waits = 0;
    while (!stopping.load()) {
        bool changed = watch->wait_for_change(kWaitMilliseconds);
        if (!watch->watching() && ++unwatched_waits * kWaitMilliseconds >= kUnwatchedListingSeconds * 1000) {
            unwatched_waits = 0;
            changed = true;
        }
        if (!changed) continue;
        // Until nothing more changes for a moment (bounded by the stop).
        while (!stopping.load() && watch->wait_for_change(kSettleMilliseconds)) {
        }
        keep(list_present_units());
    }
    delete watch;
}

}  // namespace

void start_unit_listing()
{
    if (lister.joinable()) return;
    // The watch first: a change while the first listing runs is not missed.
    auto* watch = new UnitWatch;
    keep(list_present_units());
    stopping.store(false);
    lister = std::thread(run_lister, watch);
}

UnitListing current_units()
{
    std::lock_guard<std::mutex> hold(lock);
    return latest;
}

void stop_unit_listing()
{
    if (!lister.joinable()) return;
    stopping.store(true);
    lister.join();
}
