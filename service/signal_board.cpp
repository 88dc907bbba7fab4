/*
 * Keeps the active signals and the watches in one SignalBoard and works out from them which scene
 * each unit shows. Raising, clearing, beating, expiring and missing a period all edit
 * board.signals and bump board.revision; none of them sends anything. shown_on then picks the
 * winning signal of a unit, and take_changes compares the result with board.sent to hand out only
 * the units that need a new frame. Signals of clients and of watches share one list and one order
 * counter, and the "watch:" prefix in the name tells them apart. A watch marked missed has its
 * signal in that list.
 */
#include "signal_board.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::size_t kMaxSignalName = 64;
constexpr std::int64_t kMaxTtlSeconds = 30LL * 24 * 3600;  // 30 days

bool has_prefix(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string watch_signal_name(const std::string& watch) { return kWatchPrefix + watch; }

// The pointer leads into board.signals, so it holds only until a signal is added or erased.
Signal* signal_named(SignalBoard& board, const std::string& name)
{
    for (Signal& signal : board.signals)
        if (signal.name == name) return &signal;
    return nullptr;
}

Watch* watch_named(SignalBoard& board, const std::string& name)
{
    for (Watch& watch : board.watches)
        if (watch.fields.name == name) return &watch;
    return nullptr;
}

// Bumps the revision even when no signal has that name, so callers first make sure that there is
// one.
void remove_signal(SignalBoard& board, const std::string& name)
{
    board.signals.erase(std::remove_if(board.signals.begin(), board.signals.end(),
                                       [&](const Signal& signal) { return signal.name == name; }),
                        board.signals.end());
    ++board.revision;
}

}  // namespace

bool check_signal_target(const SignalBoard& board, std::int32_t unit, const std::string& scene_name, int priority,
                         std::string& error)
{
    if (priority < 0 || priority > kMaxPriority) {
        error = "the priority is 0 to 100";
        return false;
    }
    const Scene* scene = find_scene(board.scenes, scene_name);
    if (scene == nullptr) {
        error = "no scene named " + scene_name;
        return false;
    }
    if (!unit_takes_scene(unit, *scene, error)) return false;
    // The idle scene is checked too, because the unit falls back to it when its last signal ends.
    const Scene* idle = find_scene(board.scenes, idle_scene_of(board.scenes, unit));
    return idle != nullptr && unit_takes_scene(unit, *idle, error);
}

namespace {

unsigned counted_signals(const SignalBoard& board)
{
    unsigned count = 0;
    // Signals of watches take no place under the limit, so a board full of clients' signals cannot
    // keep a watch from raising its own.
    for (const Signal& signal : board.signals) count += !has_prefix(signal.name, kWatchPrefix);
    return count;
}

void expire_signals(SignalBoard& board, std::int64_t now_ms)
{
    const std::size_t before = board.signals.size();
    // A signal ends in the very millisecond of expires_ms, not one later. The revision moves only
    // when something was erased, so a call that finds nothing due causes no new state to be
    // written.
    board.signals.erase(std::remove_if(board.signals.begin(), board.signals.end(),
                                       [&](const Signal& signal) { return signal.expires_ms <= now_ms; }),
                        board.signals.end());
    if (board.signals.size() != before) ++board.revision;
}

// Puts a watch's signal up as its fields say (raised, or taking new fields).
void raise_watch_signal(SignalBoard& board, Watch& watch)
{
    const std::string name = watch_signal_name(watch.fields.name);
    Signal* signal = signal_named(board, name);
    if (signal == nullptr) {
        // Only the name and order matter here, as the fields are filled in below. The pointer is
        // taken after the push because growing the vector may move every signal.
        board.signals.push_back({name, 0, "", 0, kNever, board.next_order++});
        signal = &board.signals.back();
    } else if (signal->unit == watch.fields.unit && signal->scene == watch.fields.scene &&
               signal->priority == watch.fields.priority) {
        // An unchanged signal keeps its order and the revision stays, so setting the same watches
        // again does not lift it above others of equal priority.
        return;
    } else {
        signal->order = board.next_order++;
    }
    signal->unit = watch.fields.unit;
    signal->scene = watch.fields.scene;
    signal->priority = watch.fields.priority;
    signal->expires_ms = kNever;
    ++board.revision;
}

std::string label_value(const std::string& text)
{
    std::string out;
    for (char byte : text) {
        // Quotes and backslashes must be escaped inside a Prometheus label value: a"b becomes
        // a\"b. A line feed would need it too, but check_signal_name has already kept it out of
        // the watch names passed here.
        if (byte == '"' || byte == '\\') out += '\\';
        out += byte;
    }
    return out;
}

}  // namespace

bool check_signal_name(const std::string& name, std::string& error)
{
    if (name.empty() || name.size() > kMaxSignalName) {
        error = "a signal name is 1 to 64 bytes";
        return false;
    }
    // Works whether char is signed or not: bytes from 0x80 up are negative when it is signed and
    // fail the first comparison, and otherwise they fail the second. Control characters and the
    // blank fail the first, DEL the second.
    for (char byte : name)
        if (byte <= ' ' || byte >= 0x7F || byte == '/' || byte == '+' || byte == '#') {
            error = "a signal name is printable ASCII without blanks, '/', '+' or '#'";
            return false;
        }
    return true;
}

bool raise_signal(SignalBoard& board, const std::string& name, const SignalFields& fields, std::int64_t now_ms,
                  std::string& error)
{
    if (!check_signal_name(name, error)) return false;
    if (has_prefix(name, kWatchPrefix)) {
        error = "signals named watch:NAME belong to the watches";
        return false;
    }
    if (!check_signal_target(board, fields.unit, fields.scene, fields.priority, error)) return false;
    if (fields.has_ttl && (fields.ttl_seconds < 1 || fields.ttl_seconds > kMaxTtlSeconds)) {
        error = "the ttl is 1 to " + std::to_string(kMaxTtlSeconds) + " seconds";
        return false;
    }

    // Expiry comes before the lookup and the count. Otherwise a signal whose time is up would be
    // updated with its old order instead of raised anew, and dead signals would use up the limit:
    // with a limit of 1000, 1000 held and one of them expired, a new one still fits.
    expire_signals(board, now_ms);
    Signal* signal = signal_named(board, name);
    if (signal == nullptr) {
        // Only a new name is held to the limit; an existing signal can be updated on a full board.
        if (counted_signals(board) >= board.limit) {
            error = "the service holds " + std::to_string(board.limit) + " signals, its limit; clear one first";
            return false;
        }
        board.signals.push_back({name, fields.unit, fields.scene, fields.priority, kNever, board.next_order++});
        signal = &board.signals.back();
    } else if (signal->unit != fields.unit || signal->scene != fields.scene || signal->priority != fields.priority) {
        signal->unit = fields.unit;
        signal->scene = fields.scene;
        signal->priority = fields.priority;
        signal->order = board.next_order++;
    }
    // Each call sets the expiry afresh, so an update without a ttl makes a signal that had one
    // permanent. With a ttl of 60 at 1000000 ms it ends at 1060000 ms. The range check above keeps
    // the product small, at most 2592000000 ms.
    signal->expires_ms = fields.has_ttl ? now_ms + fields.ttl_seconds * 1000 : kNever;
    ++board.revision;
    return true;
}

ClearResult clear_signal(SignalBoard& board, const std::string& name, std::string& error)
{
    if (has_prefix(name, kWatchPrefix)) {
        error = "signal " + name + " belongs to a watch: its next beat clears it";
        return ClearResult::refused;
    }
    // Nothing is expired here, as no time is given: a signal past its end can still be cleared
    // until advance_board or raise_signal drops it.
    if (signal_named(board, name) == nullptr) {
        error = "no signal named " + name + " is active";
        return ClearResult::not_found;
    }
    remove_signal(board, name);
    return ClearResult::cleared;
}

const Signal* find_signal(const SignalBoard& board, const std::string& name)
{
    // The cast only lets both forms share one search; signal_named changes nothing, and the result
    // is const again.
    return signal_named(const_cast<SignalBoard&>(board), name);
}

void advance_board(SignalBoard& board, std::int64_t now_ms)
{
    expire_signals(board, now_ms);
    for (Watch& watch : board.watches) {
        // A missed watch is passed over until its next beat, so one silence counts as one miss
        // however long it lasts. The end of the period is inclusive: started at 1000 ms with every
        // 60, it is missed from 61000 ms on, the same moment that next_deadline gives.
        if (watch.missed || now_ms < watch.period_start_ms + watch.fields.every_seconds * 1000) continue;
        watch.missed = true;
        ++watch.misses;
        raise_watch_signal(board, watch);
    }
}

std::int64_t next_deadline(const SignalBoard& board)
{
    std::int64_t next = kNever;
    for (const Signal& signal : board.signals) next = std::min(next, signal.expires_ms);
    // Missed watches are left out: their deadline is already past, and a caller that sleeps until
    // the result would wake again and again with nothing to do.
    for (const Watch& watch : board.watches)
        if (!watch.missed) next = std::min(next, watch.period_start_ms + watch.fields.every_seconds * 1000);
    return next;
}

bool set_watches(SignalBoard& board, const std::vector<WatchFields>& watch_list, std::int64_t now_ms, std::string& error)
{
    // The whole list is checked before the board is touched, so a refusal leaves the old watches
    // and their signals in force.
    for (std::size_t index = 0; index < watch_list.size(); ++index) {
        const WatchFields& fields = watch_list[index];
        std::string why;
        // The check runs on the full signal name, so the 6 bytes of "watch:" leave 58 of the 64.
        // An empty name needs its own test, since "watch:" alone would pass.
        if (!check_signal_name(watch_signal_name(fields.name), why) || fields.name.empty()) {
            error = "watch " + fields.name + ": a watch name is 1 to 58 bytes of printable ASCII without blanks, '/', '+' or '#'";
            return false;
        }
        for (std::size_t earlier = 0; earlier < index; ++earlier)
            if (watch_list[earlier].name == fields.name) {
                error = "watch " + fields.name + " is set twice";
                return false;
            }
        if (fields.every_seconds < 1 || fields.every_seconds > kMaxWatchEverySeconds) {
            error = "watch " + fields.name + ": every is 1 to " + std::to_string(kMaxWatchEverySeconds) + " seconds";
            return false;
        }
        if (!check_signal_target(board, fields.unit, fields.scene, fields.priority, why)) {
            error = "watch " + fields.name + ": " + why;
            return false;
        }
    }

    std::vector<Watch> watches;
    for (const WatchFields& fields : watch_list) {
        // The old entry supplies period start, last beat, missed flag and misses; only the fields
        // are replaced. A shorter period therefore counts from the old start: begun at 0 ms and
        // cut from 3600 s to 60 s at 100000 ms, the watch is already due and is missed at the next
        // advance_board.
        const Watch* kept = watch_named(board, fields.name);
        watches.push_back(kept ? *kept : Watch{fields, now_ms, kNever, false, 0});
        watches.back().fields = fields;
    }
    // Must run while board.watches still holds the old list, the only record of which watches went
    // away.
    for (const Watch& old : board.watches)
        if (std::none_of(watch_list.begin(), watch_list.end(), [&](const WatchFields& fields) { return fields.name == old.fields.name; }) &&
            signal_named(board, watch_signal_name(old.fields.name)) != nullptr)
            remove_signal(board, watch_signal_name(old.fields.name));
    board.watches = watches;
    for (Watch& watch : board.watches)
        if (watch.missed) raise_watch_signal(board, watch);
    return true;
}

bool beat_watch(SignalBoard& board, const std::string& name, std::int64_t now_ms, std::string& error)
{
    Watch* watch = watch_named(board, name);
    if (watch == nullptr) {
        error = "no watch named " + name;
        return false;
    }
    // The period restarts whether or not it had ended. A late beat counts as a miss only if
    // advance_board ran before it and marked the watch.
    watch->period_start_ms = now_ms;
    watch->last_beat_ms = now_ms;
    if (watch->missed) {
        watch->missed = false;
        remove_signal(board, watch_signal_name(name));
    }
    ++board.revision;
    return true;
}

UnitShown shown_on(const SignalBoard& board, std::int32_t unit)
{
    // The higher priority wins and the order decides ties: among priority 50 with orders 7 and 9
    // the latter shows, but priority 80 with order 2 beats both.
    const Signal* top = nullptr;
    for (const Signal& signal : board.signals)
        if (signal.unit == unit &&
            (top == nullptr || signal.priority > top->priority ||
             (signal.priority == top->priority && signal.order > top->order)))
            top = &signal;
    UnitShown shown{unit, top ? top->name : "", top ? top->scene : idle_scene_of(board.scenes, unit), ""};
    if (const Scene* scene = find_scene(board.scenes, shown.scene)) shown.tail = scene_tail(unit, *scene);
    return shown;
}

std::vector<UnitShown> units_shown(const SignalBoard& board)
{
    std::vector<std::int32_t> units;
    for (const UnitIdle& idle : board.scenes.idles) units.push_back(idle.unit);
    for (const Signal& signal : board.signals) units.push_back(signal.unit);
    for (const Watch& watch : board.watches) units.push_back(watch.fields.unit);
    // Units sent to before stay in the list, so one whose last signal has gone is still handed its
    // idle scene.
    for (const UnitShown& sent : board.sent) units.push_back(sent.unit);
    // std::unique drops only equal neighbours, so the sort must come first.
    std::sort(units.begin(), units.end());
    units.erase(std::unique(units.begin(), units.end()), units.end());
    std::vector<UnitShown> shown;
    for (std::int32_t unit : units) shown.push_back(shown_on(board, unit));
    return shown;
}

std::vector<UnitShown> take_changes(SignalBoard& board)
{
    std::vector<UnitShown> changes;
    for (UnitShown& now : units_shown(board)) {
        auto sent = std::find_if(board.sent.begin(), board.sent.end(),
                                 [&](const UnitShown& held) { return held.unit == now.unit; });
        // The tails are compared, not the scene names, so two scenes with the same tail cause no
        // second frame.
        if (sent != board.sent.end() && sent->tail == now.tail) {
            sent->signal = now.signal;  // the same frame, shown for another signal
            continue;
        }
        if (sent == board.sent.end())
            board.sent.push_back(now);
        else
            *sent = now;
        // The change is recorded as sent before anyone has sent it; a caller whose frame fails
        // must call forget_sent, or the unit is not tried again until its tail changes.
        changes.push_back(now);
    }
    return changes;
}

void forget_sent(SignalBoard& board, std::int32_t unit)
{
    for (UnitShown& sent : board.sent)
        if (unit == -1 || sent.unit == unit) sent.tail.clear();
}

bool restore_signal(SignalBoard& board, const Signal& signal, std::int64_t now_ms, std::string& error)
{
    // An empty error is how the caller tells an expired signal from a bad one.
    error.clear();
    if (signal.expires_ms <= now_ms) return false;
    if (!check_signal_name(signal.name, error)) return false;
    if (signal_named(board, signal.name) != nullptr) {
        error = "signal " + signal.name + " is written twice";
        return false;
    }
    if (has_prefix(signal.name, kWatchPrefix)) {
        // sizeof counts the terminating zero, so 6 characters are cut: "watch:backup" gives
        // "backup".
        Watch* watch = watch_named(board, signal.name.substr(sizeof kWatchPrefix - 1));
        if (watch == nullptr) {
            error = "signal " + signal.name + " has no watch now";
            return false;
        }
        // The miss is not counted again, as the period ended before the restart.
        watch->missed = true;
        board.signals.push_back({signal.name, watch->fields.unit, watch->fields.scene, watch->fields.priority, kNever,
                                 signal.order});
    } else {
        if (!check_signal_target(board, signal.unit, signal.scene, signal.priority, error)) {
            error = "signal " + signal.name + ": " + error;
            return false;
        }
        if (counted_signals(board) >= board.limit) {
            error = "signal " + signal.name + ": beyond the limit of " + std::to_string(board.limit) + " signals";
            return false;
        }
        board.signals.push_back(signal);
    }
    // Signals raised from now on must rank above the restored ones: after orders 7 and 3 the next
    // is 8, whichever came first.
    board.next_order = std::max(board.next_order, signal.order + 1);
    ++board.revision;
    return true;
}

void restore_beat(SignalBoard& board, const std::string& watch_name, std::int64_t at_ms)
{
    // Only the shown time of the last beat comes back. The period still runs from the start given
    // to set_watches, so the time the service was down is not held against the watch.
    if (Watch* watch = watch_named(board, watch_name)) watch->last_beat_ms = at_ms;
}

std::string signal_metrics_text(const SignalBoard& board)
{
    std::string text = "# HELP pelvan_signals_active Active signals on each unit.\n# TYPE pelvan_signals_active gauge\n";
    // Units without a signal are listed with 0, so their series does not vanish when the last
    // signal ends.
    for (const UnitShown& unit : units_shown(board)) {
        unsigned count = 0;
        for (const Signal& signal : board.signals) count += signal.unit == unit.unit;
        text += "pelvan_signals_active{unit=\"" + unit_text(unit.unit) + "\"} " + std::to_string(count) + "\n";
    }
    text += "# HELP pelvan_watch_misses_total Periods that a watch saw end without a beat.\n"
            "# TYPE pelvan_watch_misses_total counter\n";
    for (const Watch& watch : board.watches)
        text += "pelvan_watch_misses_total{watch=\"" + label_value(watch.fields.name) + "\"} " +
                std::to_string(watch.misses) + "\n";
    text += "# HELP pelvan_alerts_total Alertmanager's alerts by what became of them.\n"
            "# TYPE pelvan_alerts_total counter\n";
    const std::pair<const char*, std::uint64_t> outcomes[] = {{"raised", board.alerts_raised},
                                                              {"resolved", board.alerts_resolved},
                                                              {"ignored", board.alerts_ignored},
                                                              {"refused", board.alerts_refused}};
    for (const auto& outcome : outcomes)
        text += std::string("pelvan_alerts_total{outcome=\"") + outcome.first + "\"} " + std::to_string(outcome.second) +
                "\n";
    return text;
}
