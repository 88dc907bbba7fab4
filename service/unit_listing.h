// The units of this vendor that are present, as pelvan-list sees them: in the
// lookup's order, each with its address, whether it opens for writing (and why
// not) and whether requests reach it.
#pragma once

#include "request_queue.h"

// Lists them now. It opens and closes units, never writes to one, and keeps
// no state of the device layer's, so it may run beside the device worker.
UnitListing list_present_units();

// The listing that GET /v1/units answers with, kept by a thread of its own:
// taken at start and again once the unit watch sees a hidraw node come, go
// or change its access (and every few seconds when /dev cannot be watched).
// Reading it waits for no request, and no request waits for it.
void start_unit_listing();
// Called on the listing's thread for each unit that appears: one that opens
// for writing and is reached now, and was not so at that path in the listing
// before; `first_listing` for those of the listing taken at start.
using UnitAppeared = void (*)(std::int32_t address, bool first_listing);
void set_unit_appeared_hook(UnitAppeared hook);
UnitListing current_units();
// Whether the listing kept now has `address` as a unit that appeared (opens
// for writing and is reached).
bool unit_listed_present(std::int32_t address);
void stop_unit_listing();
