// The listing GET /v1/units answers with (unit_listing.h): one thread lists
// the units when the unit watch says they changed; readers take a copy.
#include <algorithm>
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
std::atomic<UnitAppeared> appeared_hook{nullptr};
bool listed_before = false;  // on the lister's side

bool present(const UnitFacts& unit) { return unit.address >= 0 && unit.opens_for_writing && unit.reached; }

void keep(UnitListing listing)
{
    UnitListing before;
    {
        std::lock_guard<std::mutex> hold(lock);
        before = std::move(latest);
        latest = listing;
    }
    // Told after the listing is kept, outside its lock.
    const bool first = !listed_before;
    listed_before = true;
    const UnitAppeared hook = appeared_hook.load();
    if (hook == nullptr) return;
    for (const UnitFacts& unit : listing.units) {
        if (!present(unit)) continue;
        const bool was_there = !first && std::any_of(before.units.begin(), before.units.end(), [&](const UnitFacts& old) {
            return present(old) && old.address == unit.address && old.path == unit.path;
        });
        if (!was_there) hook(unit.address, first);
    }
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

void set_unit_appeared_hook(UnitAppeared hook) { appeared_hook.store(hook); }

UnitListing current_units()
{
    std::lock_guard<std::mutex> hold(lock);
    return latest;
}

bool unit_listed_present(std::int32_t address)
{
    std::lock_guard<std::mutex> hold(lock);
    return std::any_of(latest.units.begin(), latest.units.end(),
                       [&](const UnitFacts& unit) { return present(unit) && unit.address == address; });
}

void stop_unit_listing()
{
    if (!lister.joinable()) return;
    stopping.store(true);
    lister.join();
}
