/*
 * Turns the board's signals and the watches' last beats into one JSON text that replaces the state
 * file whole, and reads that text back into a board at the start. Loading parses the complete text
 * into local lists first and touches the board only when all of it is valid. A file that is there
 * but cannot be used is moved aside under a new name. The board passed to load_state needs its
 * scenes and watches set beforehand, as start_signal_keeper does.
 */
#include "state_file.h"

#include "durable_file.h"
#include "json_reading.h"

namespace {

// Compared exactly on loading: with another text here, every state file already written would be
// refused and moved aside.
constexpr char kFormat[] = "pelvan-serve signals 1";
// 64 * 1,048,576 = 67,108,864 bytes, the bound given to read_whole_file.
constexpr std::size_t kMaxStateSize = 64 << 20;

std::string state_text(const SignalBoard& board, std::int64_t now_ms)
{
    Json signals = Json::array();
    for (const Signal& signal : board.signals)
        signals.push_back({{"name", signal.name},
                           {"unit", unit_text(signal.unit)},
                           {"scene", signal.scene},
                           {"priority", signal.priority},
                           {"expires", signal.expires_ms == kNever ? Json(nullptr) : Json(signal.expires_ms)},
                           {"order", signal.order}});
    Json beats = Json::array();
    // A watch without a beat is left out, so the kNever marker is not written as if it were a
    // time.
    for (const Watch& watch : board.watches)
        if (watch.last_beat_ms != kNever) beats.push_back({{"watch", watch.fields.name}, {"at", watch.last_beat_ms}});
    return json_text(Json{{"format", kFormat}, {"written", now_ms}, {"signals", signals}, {"beats", beats}}) + "\n";
}

// The signals and beats of a state text; false with the reason when the text is
// not one this service wrote.
bool parse_state(const std::string& text, std::vector<Signal>& signals,
                 std::vector<std::pair<std::string, std::int64_t>>& beats, std::string& error)
{
    // The last argument turns exceptions off: broken JSON comes back as a discarded value, tested
    // next.
    const Json state = Json::parse(text.begin(), text.end(), nullptr, false);
    if (state.is_discarded() || !state.is_object()) {
        error = text.empty() ? "it is empty" : "it is no JSON object (cut short, or not written by pelvan-serve)";
        return false;
    }
    const std::string* format = string_member(state, "format");
    if (format == nullptr || *format != kFormat) {
        error = std::string("its format is not \"") + kFormat + "\"";
        return false;
    }
    const auto signal_list = state.find("signals");
    const auto beat_list = state.find("beats");
    if (signal_list == state.end() || !signal_list->is_array() || beat_list == state.end() || !beat_list->is_array()) {
        error = "it lacks the lists of signals and beats";
        return false;
    }
    for (const Json& item : *signal_list) {
        Signal signal{};
        const std::string* name = string_member(item, "name");
        const std::string* unit = string_member(item, "unit");
        const std::string* scene = string_member(item, "scene");
        std::int64_t priority = 0, order = 0;
        // For an item that is no object each iterator is end(), which the check below refuses.
        const auto expires = item.is_object() ? item.find("expires") : item.end();
        const auto priority_value = item.is_object() ? item.find("priority") : item.end();
        const auto order_value = item.is_object() ? item.find("order") : item.end();
        std::string why;
        // One bad signal refuses the whole text. The ranges are checked while the numbers still
        // have 64 bits, before priority is narrowed to int and order becomes unsigned, where -1
        // would turn into a huge value.
        if (name == nullptr || unit == nullptr || scene == nullptr || !read_unit_address(*unit, signal.unit, why) ||
            priority_value == item.end() || !integer_value(*priority_value, priority) || priority < 0 ||
            priority > kMaxPriority || order_value == item.end() || !integer_value(*order_value, order) || order < 0 ||
            expires == item.end() || !(expires->is_null() || integer_value(*expires, signal.expires_ms))) {
            // `signals` holds those read so far, so after two good ones the message names signal
            // 3.
            error = "signal " + std::to_string(signals.size() + 1) + " lacks a member or has one of the wrong type";
            return false;
        }
        signal.name = *name;
        signal.scene = *scene;
        signal.priority = static_cast<int>(priority);
        signal.order = static_cast<std::uint64_t>(order);
        if (expires->is_null()) signal.expires_ms = kNever;
        signals.push_back(signal);
    }
    for (const Json& item : *beat_list) {
        const std::string* watch = string_member(item, "watch");
        const auto at = item.is_object() ? item.find("at") : item.end();
        std::int64_t at_ms = 0;
        if (watch == nullptr || at == item.end() || !integer_value(*at, at_ms)) {
            error = "beat " + std::to_string(beats.size() + 1) + " lacks a member or has one of the wrong type";
            return false;
        }
        beats.emplace_back(*watch, at_ms);
    }
    return true;
}

}  // namespace

// Adds one to exactly one of the two counters per call, whichever way the replacement ends;
// state_metrics_text reports both.
bool write_state(StateStore& store, const SignalBoard& board, std::int64_t now_ms, std::string& error)
{
    const std::string path = store.directory + "/" + kStateFileName;
    const std::string text = state_text(board, now_ms);

    const bool done = replace_file_durably(store.directory, path, text, error);
    ++(done ? store.writes : store.write_failures);
    return done;
}

StateLoad load_state(const StateStore& store, SignalBoard& board, std::int64_t now_ms)
{
    StateLoad load;
    const std::string path = store.directory + "/" + kStateFileName;
    std::string text, why;
    std::vector<Signal> signals;
    std::vector<std::pair<std::string, std::int64_t>> beats;
    // A failed read with `found` set means the file exists but could not be taken in: it goes on
    // to be moved aside. Without `found` there is nothing to move, so the problem alone is
    // returned.
    if (!read_whole_file(path, kMaxStateSize, text, load.found, why)) {
        load.valid = false;
        load.problem = why;
        if (!load.found) return load;
    } else if (!load.found) {
        return load;
    } else if (!parse_state(text, signals, beats, why)) {
        load.valid = false;
        load.problem = path + " is not a valid state: " + why;
    }

    if (!load.valid) {
        // Moving the file away keeps the next write_state from replacing it. At now_ms
        // 1735787045000 the name ends in ".invalid-1735787045000", so a later start does not reuse
        // it.
        load.kept_as = path + ".invalid-" + std::to_string(now_ms);
        if (!move_file_durably(store.directory, path, load.kept_as, why)) {
            load.problem += "; and it could not be moved to " + load.kept_as + ": " + why;
            // Empty says that no copy was put aside; the reason is added to `problem`.
            load.kept_as.clear();
        }
        return load;
    }

    // A signal that is not restored counts as expired when `why` is empty and is listed in
    // `dropped` otherwise. Either makes start_signal_keeper write the state again without it.
    for (const Signal& signal : signals) {
        if (restore_signal(board, signal, now_ms, why))
            ++load.restored;
        else if (why.empty())
            ++load.expired;
        else
            load.dropped.push_back(why);
    }
    for (const auto& beat : beats) restore_beat(board, beat.first, beat.second);
    return load;
}

// The counts begin at zero with each start, since start_signal_keeper resets the store. The text
// ends in a newline, as the Prometheus format needs after its last sample.
std::string state_metrics_text(const StateStore& store)
{
    return "# HELP pelvan_state_writes_total Writes of the signals' state file.\n"
           "# TYPE pelvan_state_writes_total counter\npelvan_state_writes_total " +
           std::to_string(store.writes) +
           "\n# HELP pelvan_state_write_failures_total Writes of the state file that failed (the old state stays).\n"
           "# TYPE pelvan_state_write_failures_total counter\npelvan_state_write_failures_total " +
           std::to_string(store.write_failures) + "\n";
}
