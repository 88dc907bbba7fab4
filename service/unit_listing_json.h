// The units present, as JSON: what GET /v1/units answers with and what MQTT
// publishes, retained, on PREFIX/units.
#pragma once

#include <string>
#include <vector>

#include "request_queue.h"  // UnitListing
#include "signal_board.h"   // UnitShown

// {"units":[{"address":"0x261"|null,"path":…,"opens_for_writing":…,
//  "why_not":…|null,"takes_reset":…,"takes_output":…,"reached":…,
//  "signal":NAME|null,"scene":NAME|null},…]}, one unit a line, without a
// line end; `shown` is what the signals' board holds for each unit it knows
// (null for a unit it does not know). A listing that was not taken is
// {"error":kUnitsNotListed}.
std::string unit_listing_json(const UnitListing& listing, const std::vector<UnitShown>& shown = {});

// Why a listing was not taken, in words.
extern const char kUnitsNotListed[];
