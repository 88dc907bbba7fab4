// The active signals and the watches' beats, kept in the state directory as
// signals.json so that they survive a crash, a restart or a power loss.
//
// Each write makes a new file (signals.json.new), flushes it to the disk,
// renames it over the old one and flushes the folder: whenever the machine
// stops, the folder holds the old state or the new one, never a torn file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signal_board.h"

constexpr char kStateFileName[] = "signals.json";

struct StateStore {
    std::string directory;
    std::uint64_t writes = 0, write_failures = 0;
};

// Writes the board's signals and beats as the state at `now_ms`. False with the
// reason in `error` (errno's words and the path); the old state is then left.
bool write_state(StateStore& store, const SignalBoard& board, std::int64_t now_ms, std::string& error);

struct StateLoad {
    bool found = false;   // a state file was there
    bool valid = true;    // false: `problem` says why, and no signal was taken from it
    std::string problem;
    std::string kept_as;  // where a file that was not valid was moved, beside the new one
    unsigned restored = 0, expired = 0;
    std::vector<std::string> dropped;  // signals passed over (scene gone, unit refused), each with why
};

// Reads the state into `board` (after its scenes and watches are set, see
// signal_board.h): signals whose expiry by the wall clock is past `now_ms` are
// dropped. A file that is not valid is renamed signals.json.invalid-NOW_MS and
// the board starts from no signal.
StateLoad load_state(const StateStore& store, SignalBoard& board, std::int64_t now_ms);

// Prometheus text: state writes and their failures.
std::string state_metrics_text(const StateStore& store);
