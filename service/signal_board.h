// The signals on the units, the watches that raise one when their beats stop,
// and what each unit should show now.
//
// Pure logic: no threads, no I/O, no clock. Every time is an argument, in
// milliseconds of the wall clock (Unix time), so that expiries hold across a
// restart. The service keeps one board under one lock of its own.
//
// A unit shows the scene of its highest-priority active signal, the later one
// on a tie (the one raised last, or last changed in unit, scene or priority; a
// ttl refresh alone does not count), else its idle scene.
//
// Start-up order: set the scenes (board.scenes), set_watches with the start
// time, restore the state file (restore_signal, restore_beat), then send
// take_changes() (every known unit); after every change, send take_changes().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene_table.h"

constexpr std::int64_t kNever = INT64_MAX;
constexpr int kDefaultPriority = 50;
constexpr int kMaxPriority = 100;
constexpr std::int64_t kMaxWatchEverySeconds = 30LL * 24 * 3600;  // 30 days
constexpr unsigned kDefaultSignalLimit = 1000;
// The names of the signals that the board raises itself.
constexpr char kWatchPrefix[] = "watch:";
constexpr char kAlertPrefix[] = "alert:";

struct Signal {
    std::string name;
    std::int32_t unit;
    std::string scene;
    int priority;
    std::int64_t expires_ms;  // kNever: no ttl
    std::uint64_t order;      // the higher was raised later
};

// What a client asks a signal to be.
struct SignalFields {
    std::int32_t unit = 0;
    std::string scene;
    int priority = kDefaultPriority;
    bool has_ttl = false;
    std::int64_t ttl_seconds = 0;
};

struct WatchFields {
    std::string name;
    std::int32_t unit;
    std::int64_t every_seconds;
    std::string scene;
    int priority = kDefaultPriority;
};

struct Watch {
    WatchFields fields;
    std::int64_t period_start_ms;  // the start, or the last beat since it
    std::int64_t last_beat_ms;     // kNever: no beat known
    bool missed;                   // its signal is up until the next beat
    std::uint64_t misses;
};

struct UnitShown {
    std::int32_t unit;
    std::string signal;  // empty: no signal is active, the idle scene shows
    std::string scene;
    std::string tail;    // the command tail that shows it (scene_tail)
};

struct SignalBoard {
    SceneTable scenes;
    unsigned limit = kDefaultSignalLimit;  // signals at once, watches' own not counted
    std::vector<Signal> signals;
    std::vector<Watch> watches;
    std::uint64_t next_order = 1;
    // Bumps on every change that the state file keeps (signals, beats): write
    // the state when it differs from the revision last written.
    std::uint64_t revision = 0;
    std::vector<UnitShown> sent;  // what take_changes last handed out, per unit
    // Alertmanager's alerts, by what became of them (apply_alerts).
    std::uint64_t alerts_raised = 0, alerts_resolved = 0, alerts_ignored = 0, alerts_refused = 0;
};

// Whether `name` may name a signal: 1-64 bytes of printable ASCII, no blank,
// no '/', and no '+' or '#' (each name is also an MQTT topic level).
bool check_signal_name(const std::string& name, std::string& error);

// What every signal must be, whoever raises it (routes and watches checked at
// start-up too): a scene the table holds, a unit that takes it and its idle
// scene, a priority of 0-100. False with the reason.
bool check_signal_target(const SignalBoard& board, std::int32_t unit, const std::string& scene, int priority,
                         std::string& error);

// Raises the signal `name`, or updates it, as `fields` says, at `now_ms`
// (expired signals go first). Refused, with the reason and nothing changed:
// a bad name, a name of a watch's signal, an unknown scene, a unit that does
// not take the scene or its idle scene, a priority beyond 0-100, a ttl beyond
// 1-2592000 s, a new signal beyond the limit.
bool raise_signal(SignalBoard& board, const std::string& name, const SignalFields& fields, std::int64_t now_ms,
                  std::string& error);

enum class ClearResult { cleared, not_found, refused };
// Clears the signal `name`; a watch's signal is refused (its next beat clears it).
ClearResult clear_signal(SignalBoard& board, const std::string& name, std::string& error);

// The active signal `name`, nullptr when there is none.
const Signal* find_signal(const SignalBoard& board, const std::string& name);

// Expires the signals whose time is up and raises the signal of each watch
// whose period ended without a beat. Call it at next_deadline() and before
// reading the board.
void advance_board(SignalBoard& board, std::int64_t now_ms);
// The next moment advance_board has something to do; kNever when none.
std::int64_t next_deadline(const SignalBoard& board);

// Sets the watches (start-up or reload); refused whole, with the reason, when
// one is bad. A watch kept by name keeps its period; a new one's first period
// counts from `now_ms`. A removed watch's signal is cleared; a kept watch's
// raised signal takes its new unit, scene and priority.
bool set_watches(SignalBoard& board, const std::vector<WatchFields>& watch_list, std::int64_t now_ms, std::string& error);
// A beat of the watch `name`: its period starts again, its signal clears.
bool beat_watch(SignalBoard& board, const std::string& name, std::int64_t now_ms, std::string& error);

// What `unit` should show now.
UnitShown shown_on(const SignalBoard& board, std::int32_t unit);
// What every known unit should show now (units with an idle scene set, a
// signal, a watch, or sent before), by address.
std::vector<UnitShown> units_shown(const SignalBoard& board);
// The units whose tail changed since the last call (every known unit on the
// first), recorded as sent: send each its tail.
std::vector<UnitShown> take_changes(SignalBoard& board);
// Forgets what was sent to `unit` (a frame that did not reach it), so that the
// next take_changes hands it out again; every unit when `unit` is -1.
void forget_sent(SignalBoard& board, std::int32_t unit);

// The state file's side, after set_watches: a signal as written before a
// restart (its order and expiry kept), checked as raise_signal checks it; one
// already expired at `now_ms` is dropped (false, error empty). A watch's
// signal comes back only while the watch is set, with the watch's scene, and
// the watch stays missed until its next beat. A watch's last beat (a watch
// not set is passed over).
bool restore_signal(SignalBoard& board, const Signal& signal, std::int64_t now_ms, std::string& error);
void restore_beat(SignalBoard& board, const std::string& watch, std::int64_t at_ms);

// Prometheus text: active signals per unit, misses per watch, alerts by outcome.
std::string signal_metrics_text(const SignalBoard& board);
