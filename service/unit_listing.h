// The units of this vendor that are present, as pelvan-list sees them: in the
// lookup's order, each with its address, whether it opens for writing (and why
// not) and whether requests reach it. Runs on the device worker only: it opens
// and closes units, never writes to one.
#pragma once

#include "request_queue.h"

UnitListing list_present_units();
