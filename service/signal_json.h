// The signals' JSON for the fronts: the body that raises a signal, and the
// listings of signals, units and watches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "signal_board.h"

// Reads {"unit":"0x261","scene":"red-blink","priority":80,"ttl":300} (priority
// and ttl optional, "ttl":null for none) into `fields`. False with the reason,
// `fields` untouched, for a body that is no JSON object, a member missing, of
// the wrong type or unknown, a priority beyond 0-100; the ttl's range is the
// board's to check.
bool read_signal_body(const char* text, std::size_t length, SignalFields& fields, std::string& error);

// {"signals":[{"name":…,"unit":"0x261","scene":…,"priority":80,
//   "expires":"2025-01-02T03:04:05Z"|null,"expires_in":SECONDS|null},…]}
std::string signals_json(const SignalBoard& board, std::int64_t now_ms);
// [{"unit":"0x261","signal":NAME|null,"scene":…},…]: what each known unit shows.
std::string units_shown_json(const SignalBoard& board);
// {"watches":[{"name":…,"unit":…,"every":90,"missed":false,"misses":0,
//   "last_beat":TIME|null,"deadline":TIME|null},…]}
std::string watches_json(const SignalBoard& board);
