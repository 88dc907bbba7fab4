/*
 * Translates between the signal board and JSON. read_signal_body turns a request body into
 * SignalFields and checks only its form and types, plus the priority range; whether the scene
 * exists, the unit takes it and the ttl is in range is decided later by raise_signal. The other
 * functions only read the board and list its signals, units and watches, with null for a time or
 * signal that does not exist. They expire nothing, so advance_board should run before them.
 */
#include "signal_json.h"

#include <ctime>

#include "json_reading.h"
#include "utc_time.h"

namespace {

// "2025-01-02T03:04:05Z" for a wall-clock time in milliseconds.
Json time_value(std::int64_t ms)
{
    if (ms == kNever) return nullptr;
    // Whole seconds only: the milliseconds are cut off, so 1999 ms is shown as second 1.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    char text[32];
    if (!utc_parts(seconds, parts) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0)
        return nullptr;
    return text;
}

}  // namespace

bool read_signal_body(const char* text, std::size_t length, SignalFields& fields, std::string& error)
{
    // With exceptions turned off, a syntax error comes back as a discarded value, which is tested
    // next.
    const Json body = Json::parse(text, text + length, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        error = "the body is no JSON object";
        return false;
    }
    // Members are gathered in a local, so a refused body leaves the caller's fields untouched.
    SignalFields read;
    const std::string* unit = string_member(body, "unit");
    const std::string* scene = string_member(body, "scene");
    if (unit == nullptr || !read_unit_address(*unit, read.unit, error)) {
        error = "\"unit\" is a string with the unit's address, like \"0x261\"";
        return false;
    }
    if (scene == nullptr) {
        error = "\"scene\" is a string with a scene's name";
        return false;
    }
    read.scene = *scene;
    // Every member is visited so that a misspelt optional one, such as "prio", is refused instead
    // of silently falling back to the default.
    for (const auto& member : body.items()) {
        const std::string& key = member.key();
        std::int64_t number = 0;
        if (key == "unit" || key == "scene") continue;
        if (key == "priority") {
            if (!integer_value(member.value(), number) || number < 0 || number > kMaxPriority) {
                error = "\"priority\" is an integer from 0 to 100";
                return false;
            }
            read.priority = static_cast<int>(number);
        } else if (key == "ttl") {
            // A null ttl means the same as none: has_ttl stays false and the signal does not
            // expire.
            if (member.value().is_null()) continue;
            if (!integer_value(member.value(), number)) {
                error = "\"ttl\" is a whole number of seconds, or null";
                return false;
            }
            read.has_ttl = true;
            read.ttl_seconds = number;
        } else {
            error = "unknown member \"" + key + "\": a signal takes unit, scene, priority and ttl";
            return false;
        }
    }
    fields = read;
    return true;
}

std::string signals_json(const SignalBoard& board, std::int64_t now_ms)
{
    Json list = Json::array();
    for (const Signal& signal : board.signals) {
        Json left = nullptr;
        // Rounds up, so a live signal never shows 0 seconds: 1 ms left gives 1, 1500 ms gives 2,
        // and 0 appears only once the time is up.
        if (signal.expires_ms != kNever) left = (signal.expires_ms - now_ms + 999) / 1000;
        list.push_back({{"name", signal.name},
                        {"unit", unit_text(signal.unit)},
                        {"scene", signal.scene},
                        {"priority", signal.priority},
                        {"expires", time_value(signal.expires_ms)},
                        {"expires_in", left}});
    }
    return json_text(Json{{"signals", list}});
}

std::string units_shown_json(const SignalBoard& board)
{
    Json list = Json::array();
    for (const UnitShown& shown : units_shown(board))
        list.push_back({{"unit", unit_text(shown.unit)},
                        {"signal", shown.signal.empty() ? Json(nullptr) : Json(shown.signal)},
                        {"scene", shown.scene}});
    return json_text(list);
}

std::string watches_json(const SignalBoard& board)
{
    Json list = Json::array();
    // A missed watch has no deadline, because no period runs until its next beat; otherwise the
    // deadline is computed as advance_board does it.
    for (const Watch& watch : board.watches)
        list.push_back({{"name", watch.fields.name},
                        {"unit", unit_text(watch.fields.unit)},
                        {"every", watch.fields.every_seconds},
                        {"missed", watch.missed},
                        {"misses", watch.misses},
                        {"last_beat", time_value(watch.last_beat_ms)},
                        {"deadline", watch.missed ? Json(nullptr)
                                                  : time_value(watch.period_start_ms + watch.fields.every_seconds * 1000)}});
    return json_text(Json{{"watches", list}});
}
