/*
 * Builds a UnitListing from the device layer's walk, which gets add_unit as its callback and the
 * listing itself as the context that add_unit appends to.
 */
#include "unit_listing.h"

#include "common/open_failure.h"
#include "device/unit_address.h"
#include "device/unit_walk.h"

namespace {

const char* in_english(const char* english) { return english; }

void add_unit(const PresentUnit& present, void* context)
{
    UnitFacts unit;
    unit.path = present.path;
    unit.address = present.address;
    // A negative address means none is known; testing it first keeps it from the range checks.
    unit.takes_reset = present.address >= 0 && in_reset_range(present.address);
    unit.takes_output = present.address >= 0 && takes_frames(present.address);
    unit.opens_for_writing = present.opens;
    if (!present.opens) {
        char reason[8192];
        describe_open_failure(present.open_error, present.path, in_english, reason, sizeof reason);
        unit.why_not = reason;
    }
    unit.reached = present.reached;
    static_cast<UnitListing*>(context)->units.push_back(unit);
}

}  // namespace

UnitListing list_present_units()
{
    UnitListing listing{};
    // The walk's own result tells an empty list from a failed one.
    listing.listed = walk_present_units(add_unit, &listing);
    return listing;
}
