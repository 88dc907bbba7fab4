#include "serve_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

// toml++ as headers alone (the same on every target), without exceptions:
// a parse returns its error.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

namespace {

constexpr std::size_t kMaxConfigBytes = 256 * 1024;

enum class Shape { text, texts, number };

// A key and the command-line option it stands for.
struct Key {
    const char* name;
    const char* option;
    Shape shape;
};

constexpr Key kTopKeys[] = {
    {"listen", "--listen", Shape::texts},
    {"token-file", "--token-file", Shape::text},
    {"allow-origin", "--allow-origin", Shape::texts},
};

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
    OptionWord word;
    std::string key;  // "mqtt.keepalive"
    unsigned line;
};

// What the file gave; of its faults, the one on the earliest line.
struct Reading {
    std::string path;
    std::vector<Setting> settings;
    std::string error;
    unsigned error_line = UINT_MAX;
};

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

unsigned line_of(const toml::node& node, unsigned fallback)
{
    const unsigned line = static_cast<unsigned>(node.source().begin.line);
    return line != 0 ? line : fallback;
}

void read_key(Reading& reading, const Key& spec, const std::string& key, const toml::node& node, unsigned line)
{
    switch (spec.shape) {
    case Shape::text:
        if (const auto* text = node.as_string())
            reading.settings.push_back(Setting{OptionWord{spec.option, text->get()}, key, line});
        else
            fault(reading, line, key, "give a string, in quotes");
        return;
    case Shape::number:
        if (const auto* number = node.as_integer())
            reading.settings.push_back(Setting{OptionWord{spec.option, std::to_string(number->get())}, key, line});
        else
            fault(reading, line, key, "give a whole number");
        return;
    case Shape::texts:
        if (const auto* array = node.as_array()) {
            for (const toml::node& element : *array) {
                const unsigned element_line = line_of(element, line);
                if (const auto* text = element.as_string())
                    reading.settings.push_back(Setting{OptionWord{spec.option, text->get()}, key, element_line});
                else
                    fault(reading, element_line, key, "give strings, in quotes, in the array");
            }
        } else {
            fault(reading, line, key, "give an array of strings, as " + key.substr(key.rfind('.') + 1) + " = [\"...\"]");
        }
        return;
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
        const Key* spec = std::find_if(keys, keys + count, [&](const Key& known) { return name == known.name; });
        if (spec != keys + count) {
            read_key(reading, *spec, key, node, line);
            continue;
        }
        const Table* sub = std::find_if(tables, tables + table_count, [&](const Table& known) { return name == known.name; });
        if (sub == tables + table_count) {
            fault(reading, line, key, "not a setting of pelvan-serve (see pelvan-serve(8))");
        } else if (const toml::table* inner = node.as_table()) {
            read_keys(reading, *inner, key + ".", sub->keys, sub->count, nullptr, 0);
        } else {
            fault(reading, line, key, "give a table, as [" + key + "]");
        }
    }
}

// The file's text; an absent file is no error unless `required`.
bool read_config_text(const std::string& path, bool required, std::string& text, bool& present, std::string& error)
{
    present = false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT && !required) return true;
        error = "cannot read the configuration file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status{};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        error = "the configuration file " + path + " is not a regular file";
        return false;
    }
    char buffer[8192];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read the configuration file " + path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > kMaxConfigBytes) {
            close(fd);
            error = "the configuration file " + path + " is longer than 256 kB";
            return false;
        }
    }
    close(fd);
    present = true;
    return true;
}

bool read_config_file(Reading& reading, bool required, bool& present)
{
    std::string text;
    if (!read_config_text(reading.path, required, text, present, reading.error)) return false;
    if (!present) return true;
    toml::parse_result parsed = toml::parse(text, reading.path);
    if (!parsed) {
        const toml::parse_error& failure = parsed.error();
        reading.error = located(reading.path, static_cast<unsigned>(failure.source().begin.line),
                                std::string(failure.description()));
        return false;
    }
    read_keys(reading, parsed.table(), "", kTopKeys, sizeof kTopKeys / sizeof kTopKeys[0], kTables,
              sizeof kTables / sizeof kTables[0]);
    if (reading.error_line != UINT_MAX) return false;
    std::stable_sort(reading.settings.begin(), reading.settings.end(),
                     [](const Setting& a, const Setting& b) { return a.line < b.line; });
    return true;
}

// A value reader's message, which names the option as the command line has
// it, told of the file's key.
std::string for_key(const std::string& message, const std::string& option, const std::string& key)
{
    if (message.compare(0, option.size(), option) == 0 && message.size() > option.size() &&
        (message[option.size()] == ' ' || message[option.size()] == ':'))
        return key + message.substr(option.size());
    return key + ": " + message;
}

}  // namespace

std::string config_key_of(const std::string& option)
{
    if (option == "--mqtt") return "mqtt.url";
    if (option.compare(0, 7, "--mqtt-") == 0) return "mqtt." + option.substr(7);
    return option.compare(0, 2, "--") == 0 ? option.substr(2) : option;
}

bool load_serve_options(int argc, char** argv, ServeOptions& options, std::string& error, std::vector<OptionWord>* taken)
{
    std::vector<OptionWord> words;
    if (!split_serve_command_line(argc, argv, words, error)) return false;
    Reading reading;
    bool present = false;
    reading.path = kDefaultConfigFile;
    bool required = false;
    bool asks_only_help = false;
    for (const OptionWord& word : words) {
        if (word.name == "--config") {
            reading.path = word.value;
            required = true;
        }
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
    // An option on the command line replaces the file's key, all its values.
    for (const Setting& setting : reading.settings) {
        const bool replaced = std::any_of(words.begin(), words.end(),
                                          [&](const OptionWord& word) { return word.name == setting.word.name; });
        if (replaced) continue;
        if (!take_serve_option(setting.word.name, setting.word.value, options, error)) {
            error = located(reading.path, setting.line, for_key(error, setting.word.name, setting.key));
            return false;
        }
        if (taken != nullptr) taken->push_back(setting.word);
    }
    for (const OptionWord& word : words) {
        if (!take_serve_option(word.name, word.value, options, error)) return false;
        if (taken != nullptr) taken->push_back(word);
    }
    options.config_file = reading.path;
    options.config_given = required;
    options.config_read = present;
    return true;
}
