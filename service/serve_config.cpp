/*
 * Builds the service's options from a TOML file and the command line, with the command line
 * winning option by option. The parsed tree is walked once: a key that stands for an option
 * becomes an option word, while scenes, idle scenes, watches and routes are collected with their
 * line numbers. Only after the walk are idles, watches and routes checked against the scenes,
 * because toml++ walks a table in key order and not in file order. These steps share one Reading,
 * which goes on collecting after a fault and is refused at the end. load_serve_options drives it
 * all and applies the file's words first, then the command line's.
 */
#include "serve_config.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>

// toml++ as headers alone (the same on every target), without exceptions:
// a parse returns its error.
#define TOML_HEADER_ONLY 1
// These macros have to stand before the toml++ include, which reads them. Without exceptions
// toml::parse gives a result that must be tested before its table is used.
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
// Numbers read with <charconv>, which GCC has had since 11 (toml++ assumes
// not), rather than through string streams, which would bring the C++
// library's locales into pelvan-serve.exe (some 600 KB).
#define TOML_FLOAT_CHARCONV 1
#include <toml++/toml.h>

#include "default_paths.h"
#include "token_file_access.h"

namespace {

constexpr std::size_t kMaxConfigBytes = 256 * 1024;

// How a key's value becomes option words: text gives one word, texts one word for each array
// element, number one word holding the decimal digits.
enum class Shape { text, texts, number };

// A key and the command-line option it stands for.
struct Key {
    // The key as it stands inside its own table, without the table's name: "keepalive", not
    // "mqtt.keepalive".
    const char* name;
    // Must be spelled exactly as on the command line: load_serve_options compares this string with
    // the given options to find those that replace the file's.
    const char* option;
    Shape shape;
};

constexpr Key kTopKeys[] = {
    {"listen", "--listen", Shape::texts},
    {"token-file", "--token-file", Shape::text},
    {"allow-origin", "--allow-origin", Shape::texts},
    {"state-directory", "--state-directory", Shape::text},
};

// Found only inside [mqtt], so a "url" at the top of the file is refused as an unknown key. The
// option of "url" is plain "--mqtt", an exception config_key_of has to know as well.
constexpr Key kMqttKeys[] = {
    {"url", "--mqtt", Shape::text},
    {"prefix", "--mqtt-prefix", Shape::text},
    {"group", "--mqtt-group", Shape::texts},
    {"user", "--mqtt-user", Shape::text},
    {"password-file", "--mqtt-password-file", Shape::text},
    {"ca", "--mqtt-ca", Shape::text},
    {"keepalive", "--mqtt-keepalive", Shape::number},
};

// The tables the file may hold beside its top-level keys. A table of another
// kind (one named per unit, a list of its own) gets a row here and a reader
// beside read_keys.
struct Table {
    const char* name;
    const Key* keys;
    std::size_t count;
};

constexpr Table kTables[] = {
    {"mqtt", kMqttKeys, sizeof kMqttKeys / sizeof kMqttKeys[0]},
};

// One option that a key of the file gives, with where it stands.
struct Setting {
    // The value is text even for a number, since take_serve_option reads the file's words and the
    // command line's alike.
    OptionWord word;
    std::string key;  // "mqtt.keepalive"
    // Where the value stands, for an error found after the walk and for putting the settings back
    // in file order.
    unsigned line;
};

// A part of the signals' settings with where it stands, checked once the
// whole file is read (a scene may come after the units that show it).
struct Placed {
    unsigned line;
    // Names the setting in a fault. A route with an empty key is a placeholder that
    // check_signal_settings passes over.
    std::string key;
};
struct PlacedIdle : Placed {
    std::int32_t unit;
    std::string scene;
};
struct PlacedWatch : Placed {
    WatchFields fields;
};
struct PlacedRoute : Placed {
    AlertRoute route;
};

// What the file gave; of its faults, the one on the earliest line.
struct Reading {
    std::string path;
    std::vector<Setting> settings;
    // Scenes go in during the walk; idles, watches and routes only in check_signal_settings, once
    // they have passed. Its state directory is never filled here.
    SignalSettings signals;
    std::vector<PlacedIdle> idles;
    std::vector<PlacedWatch> watches;
    std::vector<PlacedRoute> routes;
    std::string error;
    // UINT_MAX means that no fault was recorded. Failures to read or parse the file write `error`
    // directly and leave this as it is; they are told by the false return instead.
    unsigned error_line = UINT_MAX;
};

// For example "serve.toml:12: mqtt.keepalive: give a whole number".
std::string located(const std::string& path, unsigned line, const std::string& text)
{
    return path + ":" + std::to_string(line) + ": " + text;
}

void fault(Reading& reading, unsigned line, const std::string& key, const std::string& message)
{
    if (line >= reading.error_line) return;
    reading.error_line = line;
    reading.error = located(reading.path, line, key + ": " + message);
}

// toml++ counts lines from 1 and gives 0 for a node without a position; the fallback, mostly the
// line of the enclosing table or key, then keeps the message pointing near the place.
unsigned line_of(const toml::node& node, unsigned fallback)
{
    const unsigned line = static_cast<unsigned>(node.source().begin.line);
    return line != 0 ? line : fallback;
}

// Checks only the TOML type. Whether the value itself is good is left to take_serve_option, so
// keepalive = 30 becomes the word "--mqtt-keepalive" with "30" and meets the same limits as on the
// command line.
void read_key(Reading& reading, const Key& fields, const std::string& key, const toml::node& node, unsigned line)
{
    switch (fields.shape) {
    case Shape::text:
        if (const auto* text = node.as_string())
            reading.settings.push_back(Setting{OptionWord{fields.option, text->get()}, key, line});
        else
            fault(reading, line, key, "give a string, in quotes");
        return;
    case Shape::number:
        if (const auto* number = node.as_integer())
            reading.settings.push_back(Setting{OptionWord{fields.option, std::to_string(number->get())}, key, line});
        else
            fault(reading, line, key, "give a whole number");
        return;
    case Shape::texts:
        if (const auto* array = node.as_array()) {
            for (const toml::node& element : *array) {
                // Each element keeps its own line, so that a bad value in an array spread over
                // several lines is reported where it stands.
                const unsigned element_line = line_of(element, line);
                if (const auto* text = element.as_string())
                    reading.settings.push_back(Setting{OptionWord{fields.option, text->get()}, key, element_line});
                else
                    fault(reading, element_line, key, "give strings, in quotes, in the array");
            }
        } else {
            // For "mqtt.group" the example shows "group". For "listen" rfind finds no dot and
            // gives npos, and npos + 1 wraps to 0, so the whole key is shown.
            fault(reading, line, key, "give an array of strings, as " + key.substr(key.rfind('.') + 1) + " = [\"...\"]");
        }
        return;
    }
}

// The string `name` of `table`, or a fault; `found` false when it is absent
// and not `required`.
bool text_in(Reading& reading, const toml::table& table, const char* name, const std::string& key, unsigned line,
             bool required, std::string& out)
{
    const toml::node* node = table.get(name);
    if (node == nullptr) {
        // An absent setting has no line of its own, so the fault goes to its table's line.
        if (required) fault(reading, line, key, std::string("needs ") + name + " = \"...\"");
        return false;
    }
    if (const auto* text = node->as_string()) {
        out = text->get();
        return true;
    }
    // A value of the wrong type is a fault even where the setting is optional. The caller gets
    // false as for an absent one, and the recorded fault is what refuses the file.
    fault(reading, line_of(*node, line), key + "." + name, "give a string, in quotes");
    return false;
}

// Writes `out` only when a whole number is there, so a caller can put the default in beforehand,
// as target_in does with the priority.
bool number_in(Reading& reading, const toml::table& table, const char* name, const std::string& key, unsigned line,
               bool required, std::int64_t& out)
{
    const toml::node* node = table.get(name);
    if (node == nullptr) {
        if (required) fault(reading, line, key, std::string("needs ") + name + " = NUMBER");
        return false;
    }
    if (const auto* number = node->as_integer()) {
        out = number->get();
        return true;
    }
    fault(reading, line_of(*node, line), key + "." + name, "give a whole number");
    return false;
}

// Only the keys in `names` may be in `table`.
void only_keys(Reading& reading, const toml::table& table, const std::string& key, unsigned line,
               std::initializer_list<const char*> names)
{
    // An unknown key does not end the reading of its table: "idel" in [units.0x261] is recorded as
    // "units.0x261.idel" and the known keys are still read.
    for (const auto& [name_key, node] : table) {
        const std::string name(name_key.str());
        if (std::none_of(names.begin(), names.end(), [&](const char* known) { return name == known; }))
            fault(reading, line_of(node, line), key + "." + name, "not a setting of " + key + " (see pelvan-serve(8))");
    }
}

// A signal's target in a table: unit = "0x261", scene = "...", priority = N.
bool target_in(Reading& reading, const toml::table& table, const std::string& key, unsigned line, std::int32_t& unit,
               std::string& scene, int& priority)
{
    std::string unit_text_given;
    bool whole = text_in(reading, table, "unit", key, line, true, unit_text_given);
    // &= rather than &&, so that the scene is looked at even when the unit is missing; a fault
    // there may stand on an earlier line.
    whole &= text_in(reading, table, "scene", key, line, true, scene);
    std::string why;
    if (whole && !read_unit_address(unit_text_given, unit, why)) {
        fault(reading, line_of(*table.get("unit"), line), key + ".unit", why);
        whole = false;
    }
    std::int64_t given = kDefaultPriority;
    // Without a priority the default stays in `given` and the target is still whole. One of the
    // wrong type also leaves it whole, but number_in has recorded the fault and the file is
    // refused.
    if (number_in(reading, table, "priority", key, line, false, given) && (given < 0 || given > kMaxPriority)) {
        fault(reading, line_of(*table.get("priority"), line), key + ".priority", "the priority is 0 to 100");
        whole = false;
    }
    // A number too large for int may change in this cast, but `whole` is already false then and
    // the callers drop the target.
    priority = static_cast<int>(given);
    return whole;
}

// The table returned belongs to the parsed tree and lives as long as it does.
const toml::table* table_or_fault(Reading& reading, const toml::node& node, const std::string& key, unsigned line)
{
    const toml::table* table = node.as_table();
    if (table == nullptr) fault(reading, line, key, "give a table, as [" + key + "]");
    return table;
}

// [scenes]: NAME = "reset" | "0x55,1,2,0,0"
void read_scenes(Reading& reading, const toml::table& table, unsigned line)
{
    for (const auto& [name_key, node] : table) {
        const std::string name(name_key.str());
        const std::string key = "scenes." + name;
        const unsigned at = line_of(node, line);
        const auto* text = node.as_string();
        if (text == nullptr) {
            fault(reading, at, key, "give the scene in quotes: \"reset\" or two to five bytes, as \"0x55,1,2,0,0\"");
            continue;
        }
        Scene scene;
        std::string why;
        if (name.empty() || name.size() > kMaxSceneName)
            fault(reading, at, key, "a scene name is 1 to 64 bytes");
        else if (!read_scene(name, text->get(), scene, why))
            fault(reading, at, key, why);
        else
            add_scene(reading.signals.scenes, scene);
    }
}

// [units.0x261]: idle = "all-off"
void read_units(Reading& reading, const toml::table& table, unsigned line)
{
    for (const auto& [name_key, node] : table) {
        const std::string key = "units." + std::string(name_key.str());
        const unsigned at = line_of(node, line);
        const toml::table* unit_table = table_or_fault(reading, node, key, at);
        if (unit_table == nullptr) continue;
        PlacedIdle idle{{at, key}, 0, {}};
        std::string why;
        // The table's name is the unit's address, so [units.0x261] and [units.261] mean the same
        // unit. Both are accepted as TOML keys, and set_unit_idle lets the one later in key order
        // replace the other.
        if (!read_unit_address(std::string(name_key.str()), idle.unit, why)) {
            fault(reading, at, key, why);
            continue;
        }
        only_keys(reading, *unit_table, key, at, {"idle"});
        // A unit table without "idle" is allowed and changes nothing: the unit keeps "reset".
        if (text_in(reading, *unit_table, "idle", key, at, false, idle.scene)) {
            // From here the entry points at the idle line and key instead of the table's, because
            // what can still fail is the scene it names.
            idle.line = line_of(*unit_table->get("idle"), at);
            idle.key = key + ".idle";
            reading.idles.push_back(idle);
        }
    }
}

// [watches.NAME]: unit, every, scene, priority
void read_watches(Reading& reading, const toml::table& table, unsigned line)
{
    for (const auto& [name_key, node] : table) {
        const std::string key = "watches." + std::string(name_key.str());
        const unsigned at = line_of(node, line);
        const toml::table* watch_table = table_or_fault(reading, node, key, at);
        if (watch_table == nullptr) continue;
        only_keys(reading, *watch_table, key, at, {"unit", "every", "scene", "priority"});
        PlacedWatch watch{{at, key}, {}};
        watch.fields.name = std::string(name_key.str());
        bool whole = target_in(reading, *watch_table, key, at, watch.fields.unit, watch.fields.scene, watch.fields.priority);
        // "every" is read even when the target is incomplete, for the same reason as in target_in.
        // Its range is checked later, in check_signal_settings.
        whole &= number_in(reading, *watch_table, "every", key, at, true, watch.fields.every_seconds);
        // An incomplete watch must not go on: its unit or scene was never filled, and checking
        // them would add a misleading fault.
        if (whole) reading.watches.push_back(watch);
    }
}

// [[alertmanager.routes]]: match = { label = "value", ... }, unit, scene, priority
void read_alertmanager(Reading& reading, const toml::table& table, unsigned line)
{
    only_keys(reading, table, "alertmanager", line, {"routes"});
    const toml::node* routes_node = table.get("routes");
    if (routes_node == nullptr) return;
    const toml::array* routes = routes_node->as_array();
    if (routes == nullptr) {
        fault(reading, line_of(*routes_node, line), "alertmanager.routes", "give the routes as [[alertmanager.routes]] tables");
        return;
    }
    for (const toml::node& node : *routes) {
        // Numbered from 1 by the entries held so far. When the second route's target is faulty a
        // placeholder takes its place, so the next route is still called routes[3].
        const std::string key = "alertmanager.routes[" + std::to_string(reading.routes.size() + 1) + "]";
        const unsigned at = line_of(node, line);
        const toml::table* route_table = table_or_fault(reading, node, key, at);
        if (route_table == nullptr) continue;
        only_keys(reading, *route_table, key, at, {"match", "unit", "scene", "priority"});
        PlacedRoute route{{at, key}, {}};
        if (const toml::node* match = route_table->get("match")) {
            const toml::table* labels = match->as_table();
            if (labels == nullptr) fault(reading, line_of(*match, at), key + ".match", "give labels, as match = { severity = \"critical\" }");
            // Without a label table the loop runs over an empty one. The conditional makes a
            // temporary, which the range-for keeps alive until the loop ends; the label strings
            // are copied out of it.
            for (const auto& label : labels ? *labels : toml::table{}) {
                if (const auto* value = label.second.as_string())
                    route.route.match.emplace_back(std::string(label.first.str()), value->get());
                else
                    fault(reading, line_of(label.second, at), key + ".match." + std::string(label.first.str()),
                          "give the label's value as a string, in quotes");
            }
        }
        if (target_in(reading, *route_table, key, at, route.route.unit, route.route.scene, route.route.priority))
            reading.routes.push_back(route);
        else
            reading.routes.push_back(PlacedRoute{{at, ""}, {}});  // counted for the next one's key, dropped below
    }
}

// Reads the signals' tables; false when `name` is none of them.
bool read_signal_table(Reading& reading, const std::string& name, const toml::node& node, unsigned line)
{
    // Stays null for a name that is no signal table, and read_keys then looks for the name in
    // kTables.
    void (*reader)(Reading&, const toml::table&, unsigned) = nullptr;
    if (name == "scenes") reader = read_scenes;
    if (name == "units") reader = read_units;
    if (name == "watches") reader = read_watches;
    if (name == "alertmanager") reader = read_alertmanager;
    if (reader == nullptr) return false;
    // True is returned even when the value is no table: the name is known and its fault recorded,
    // and false would make read_keys report it a second time as an unknown setting.
    if (const toml::table* table = table_or_fault(reading, node, name, line)) reader(reading, *table, line);
    return true;
}

// Once every table is read: the idle scenes, then the watches and routes
// against the scenes and idles, as the board checks every signal.
void check_signal_settings(Reading& reading)
{
    SignalSettings& signals = reading.signals;
    std::string why;
    // Has to come before the board takes its copy of the scene table below; an idle set after that
    // would not be seen by the checks of watches and routes.
    for (const PlacedIdle& idle : reading.idles)
        if (!set_unit_idle(signals.scenes, idle.unit, idle.scene, why)) fault(reading, idle.line, idle.key, why);
    SignalBoard board;
    board.scenes = signals.scenes;
    for (const PlacedWatch& watch : reading.watches) {
        // The tests form one chain, so a watch gives at most one fault and is added to the
        // settings only when it passes all of them.
        if (!check_signal_target(board, watch.fields.unit, watch.fields.scene, watch.fields.priority, why))
            fault(reading, watch.line, watch.key, why);
        else if (watch.fields.every_seconds < 1 || watch.fields.every_seconds > kMaxWatchEverySeconds)
            fault(reading, watch.line, watch.key + ".every",
                  "every is 1 to " + std::to_string(kMaxWatchEverySeconds) + " seconds");
        else if (!check_signal_name(kWatchPrefix + watch.fields.name, why))
            fault(reading, watch.line, watch.key, "a watch name is 1 to 58 bytes of printable ASCII without blanks, '/', '+' or '#'");
        else
            signals.watches.push_back(watch.fields);
    }
    for (const PlacedRoute& route : reading.routes) {
        if (route.key.empty()) continue;
        if (!check_signal_target(board, route.route.unit, route.route.scene, route.route.priority, why))
            fault(reading, route.line, route.key, why);
        else
            signals.routes.push_back(route.route);
    }
}

// The keys of `table`; `tables` are the tables it may hold (none below the top).
void read_keys(Reading& reading, const toml::table& table, const std::string& prefix, const Key* keys, std::size_t count,
               const Table* tables, std::size_t table_count)
{
    for (const auto& [name_key, node] : table) {
        const std::string name(name_key.str());
        const std::string key = prefix + name;
        const unsigned line = line_of(node, static_cast<unsigned>(name_key.source().begin.line));
        const Key* fields = std::find_if(keys, keys + count, [&](const Key& known) { return name == known.name; });
        if (fields != keys + count) {
            read_key(reading, *fields, key, node, line);
            continue;
        }
        // Only at the top level, where the prefix is empty: a "scenes" inside [mqtt] is an unknown
        // setting.
        if (prefix.empty() && read_signal_table(reading, name, node, line)) continue;
        const Table* sub = std::find_if(tables, tables + table_count, [&](const Table& known) { return name == known.name; });
        if (sub == tables + table_count) {
            fault(reading, line, key, "not a setting of pelvan-serve (see pelvan-serve(8))");
        } else if (const toml::table* inner = node.as_table()) {
            // The inner call gets no tables, so nesting ends here: a table inside [mqtt] that is
            // none of its keys is refused as an unknown setting.
            read_keys(reading, *inner, key + ".", sub->keys, sub->count, nullptr, 0);
        } else {
            fault(reading, line, key, "give a table, as [" + key + "]");
        }
    }
}

// The file's text; an absent file is no error unless `required`.
bool read_config_text(const std::string& path, bool required, std::string& text, bool& present, std::string& error)
{
    bool missing = false;
    // Three outcomes: false with the reason in `error`; true with `present` false when an optional
    // file is absent; true with `present` true when `text` holds the file, which may be empty.
    present = false;
    // One byte past the limit tells a longer file apart.
    if (!read_regular_file(path, "configuration file", kMaxConfigBytes + 1, text, missing, error)) {
        if (!missing || required) return false;
        // Drops whatever message the failed read left, since here an absent file counts as
        // success.
        error.clear();
        return true;
    }
    if (text.size() > kMaxConfigBytes) {
        error = "the configuration file " + path + " is longer than 256 kB";
        return false;
    }
    present = true;
    return true;
}

// False leaves the reason in reading.error, whichever step failed. An absent optional file
// succeeds with an empty Reading, so that the command line alone decides.
bool read_config_file(Reading& reading, bool required, bool& present)
{
    std::string text;
    if (!read_config_text(reading.path, required, text, present, reading.error)) return false;
    if (!present) return true;
    toml::parse_result parsed = toml::parse(text, reading.path);
    // A syntax error ends the reading at once, for there is no tree to walk; every later fault is
    // collected instead.
    if (!parsed) {
        const toml::parse_error& failure = parsed.error();
        reading.error = located(reading.path, static_cast<unsigned>(failure.source().begin.line),
                                std::string(failure.description()));
        return false;
    }
    read_keys(reading, parsed.table(), "", kTopKeys, sizeof kTopKeys / sizeof kTopKeys[0], kTables,
              sizeof kTables / sizeof kTables[0]);
    check_signal_settings(reading);
    if (reading.error_line != UINT_MAX) return false;
    // Undoes the key order of the walk, so that the options are applied in file order and the
    // first bad value reported is the one highest in the file. The sort is stable because the
    // elements of a one-line array share their line and must keep their order.
    std::stable_sort(reading.settings.begin(), reading.settings.end(),
                     [](const Setting& a, const Setting& b) { return a.line < b.line; });
    return true;
}

// A value reader's message, which names the option as the command line has
// it, told of the file's key.
std::string for_key(const std::string& message, const std::string& option, const std::string& key)
{
    // The byte after the option's name is tested so that "--mqtt" does not match the start of
    // "--mqtt-keepalive: ...". With option "--mqtt-keepalive" and key "mqtt.keepalive" that
    // message becomes "mqtt.keepalive: ...". A message that does not begin with the option gets
    // the key put before it.
    if (message.compare(0, option.size(), option) == 0 && message.size() > option.size() &&
        (message[option.size()] == ' ' || message[option.size()] == ':'))
        return key + message.substr(option.size());
    return key + ": " + message;
}

}  // namespace

// Goes by the spelling and not by the key tables: "--mqtt" gives "mqtt.url", "--mqtt-ca" gives
// "mqtt.ca", "--token-file" gives "token-file". A key whose option does not follow this pattern
// needs a case here.
std::string config_key_of(const std::string& option)
{
    if (option == "--mqtt") return "mqtt.url";
    if (option.compare(0, 7, "--mqtt-") == 0) return "mqtt." + option.substr(7);
    return option.compare(0, 2, "--") == 0 ? option.substr(2) : option;
}

// `options` is untouched until the file has been read and checked. A value refused after that
// returns false with the earlier ones already applied and listed in `taken`, so on failure the
// caller must use neither. `taken` may be null.
bool load_serve_options(int argc, char** argv, ServeOptions& options, std::string& error, std::vector<OptionWord>* taken)
{
    std::vector<OptionWord> words;
    if (!split_serve_command_line(argc, argv, words, error)) return false;
    Reading reading;
    bool present = false;
    reading.path = default_config_file();
    bool required = false;
    bool asks_only_help = false;
    for (const OptionWord& word : words) {
        if (word.name == "--config") {
            // The last --config wins, and a file named this way has to exist, while the default
            // one may be absent.
            reading.path = word.value;
            required = true;
        }
        // For --help and --version the file is not opened, so a broken configuration cannot keep
        // them from being answered.
        asks_only_help |= word.name == "--help" || word.name == "--version";
    }
    if (reading.path.empty()) {
        error = "--config needs a file name";
        return false;
    }
    if (!asks_only_help && !read_config_file(reading, required, present)) {
        error = reading.error;
        return false;
    }
    // Set aside because the next assignment replaces the whole of options.signals, and the file's
    // signals carry no state directory. The value the caller came with therefore holds unless a
    // state-directory setting changes it below.
    const std::string state_directory = options.signals.state_directory;
    options.signals = reading.signals;
    options.signals.state_directory = state_directory;
    // An option on the command line replaces the file's key, all its values.
    // The file's relative names are its folder's; the command line's, the
    // current folder's.
    for (Setting& setting : reading.settings) {
        // Compared by option name, so a single --listen on the command line drops every entry of
        // the file's "listen" array and the two lists never mix.
        const bool replaced = std::any_of(words.begin(), words.end(),
                                          [&](const OptionWord& word) { return word.name == setting.word.name; });
        if (replaced) continue;
        // Done before the word goes to `taken`, which therefore holds the path as it was applied
        // and not as the file spells it.
        if (is_path_option(setting.word.name)) setting.word.value = path_beside(reading.path, setting.word.value);
        if (!take_serve_option(setting.word.name, setting.word.value, options, error)) {
            error = located(reading.path, setting.line, for_key(error, setting.word.name, setting.key));
            return false;
        }
        if (taken != nullptr) taken->push_back(setting.word);
    }
    // Every word is passed on here, --config and --help included.
    for (const OptionWord& word : words) {
        if (!take_serve_option(word.name, word.value, options, error)) return false;
        if (taken != nullptr) taken->push_back(word);
    }
    options.config_file = reading.path;
    options.config_given = required;
    // False when the default file is absent and also when --help or --version skipped it, even
    // though config_file still holds its name.
    options.config_read = present;
    return true;
}
