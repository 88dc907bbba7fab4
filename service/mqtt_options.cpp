/*
 * Turns the --mqtt options into a checked MqttOptions in two stages. take_mqtt_option handles one
 * option at a time and stores its value before judging it. finish_mqtt_options must run after the
 * last one: it checks how the options fit together, reads the password and derives the client id
 * and the topics. Both stages use the same helpers, so a name meets the same rules whether it came
 * through an option or was set directly. A false return leaves its reason in the error string and
 * may leave the fields partly filled.
 */
#include "mqtt_options.h"

#include <mosquitto.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "machine_tag.h"
#include "service_log.h"
#include "token_file_access.h"

namespace {

// finish_mqtt_options puts the group's name and "/request" behind this: the group "lab" gives
// pelvan/group/lab/request.
constexpr char kGroupTopicStart[] = "pelvan/group/";
// Topic names may be far longer; this keeps every topic, and the client id
// formed from the prefix, well inside what any broker takes.
constexpr std::size_t kMaxPrefixLength = 200;

// Takes decimal digits only, so the signs and leading blanks that strtol would accept are refused.
// `port` is written only on success.
bool parse_port(const std::string& text, int& port)
{
    // Five digits are enough for 65535 and keep the value below at 99999 or less, so it cannot
    // overflow an int.
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    port = value;
    return true;
}

// mqtt://HOST[:PORT] or mqtts://HOST[:PORT]; HOST may be an IPv6 literal in brackets.
bool parse_url(const std::string& url, MqttOptions& options)
{
    std::string rest;
    // The scheme must be in lower case. compare() copes with a text shorter than the scheme, which
    // simply does not match.
    if (url.compare(0, 7, "mqtt://") == 0) {
        options.tls = false;
        rest = url.substr(7);
    } else if (url.compare(0, 8, "mqtts://") == 0) {
        options.tls = true;
        rest = url.substr(8);
    } else {
        return false;
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();

    std::string host, port;
    // The brackets keep an IPv6 address's own colons apart from the port's: [::1]:1884 gives the
    // host ::1 and the port 1884.
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) return false;
        host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return false;
            port = after.substr(1);
            if (port.empty()) return false;
        }
        // Brackets are for IPv6 literals alone, so [localhost] is refused.
        if (host.find(':') == std::string::npos) return false;
    } else {
        // The first colon splits host from port, so an IPv6 address without brackets fails:
        // fe80::1 leaves ":1" as the port, which parse_port refuses. Without a colon, npos makes
        // substr take the whole rest as the host.
        const std::size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            port = rest.substr(colon + 1);
            if (port.empty()) return false;
        }
    }
    // Also refuses the other parts a URL can have, such as a path, a query or user@host.
    if (host.empty() || host.find_first_of("/?#@[] ") != std::string::npos) return false;
    options.host = host;
    // The scheme's usual port stands unless the URL names one; parse_port replaces it only when it
    // succeeds.
    options.port = options.tls ? 8883 : 1883;
    return port.empty() || parse_port(port, options.port);
}

// Whether `text` may be a part of a topic or a client id; false with what is
// wrong. MQTT takes UTF-8 (checked by libmosquitto) without control
// characters, which would also forge lines of the log.
bool check_name(const std::string& text, std::string& error)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // U+0080 to U+009F are control characters too, written in UTF-8 as C2 80 to C2 9F. So C2
        // 85 is refused, while C2 A0, the no-break space, passes.
        const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (byte < 0x20 || byte == 0x7F || c1) {
            error = "holds a control character";
            return false;
        }
    }
    if (mosquitto_validate_utf8(text.data(), static_cast<int>(text.size())) != MOSQ_ERR_SUCCESS) {
        error = "is not UTF-8 text";
        return false;
    }
    return true;
}

// check_name for callers that word the error themselves.
bool is_clean_name(const std::string& text)
{
    std::string unused;
    return check_name(text, unused);
}

// Judges only the shape of a prefix; its characters are check_name's to judge, so
// finish_mqtt_options needs both. The slash rules keep out empty levels, as in "a//b" or "a/",
// once "/request" is added.
bool is_topic_name(const std::string& text)
{
    if (text.empty() || text.size() > kMaxPrefixLength || text[0] == '$' || text[0] == '/' || text.back() == '/')
        return false;
    // The explicit length 3 makes the zero byte one of the characters sought; without it the set
    // would end before that byte.
    return text.find_first_of(std::string("+#\0", 3)) == std::string::npos && text.find("//") == std::string::npos;
}

// The first line of a file that no one but its owner may read or write.
bool read_password_file(const std::string& path, std::string& password, std::string& error)
{
    // The first 4 KiB: the password is on the first line.
    std::string text;
    if (!read_private_file(path, "MQTT password file", 4096, text, error)) return false;
    // Without a line end, find gives npos and the whole text is kept. A carriage return before the
    // line end is not part of the password.
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const char* fault = nullptr;
    // The order matters. A byte-order mark is valid UTF-8, so is_clean_name would let it into the
    // password. The test for an empty text must come before the one for blanks, because there
    // find_last_of and size() - 1 are both npos and would compare equal.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        fault = "starts with a byte-order mark (save it as plain text without one)";
    else if (text.empty())
        fault = "holds no password on its first line";
    else if (text.find_first_of(" \t") == 0 || text.find_last_of(" \t") == text.size() - 1)
        fault = "has a space or tab at the start or end of its first line (remove it: the password is the whole line)";
    else if (!is_clean_name(text))
        fault = "has a control character or a byte that is not UTF-8 on its first line";
    // The message names the file and the fault but does not quote the line, which may be the
    // password.
    if (fault != nullptr) {
        error = "the MQTT password file " + path + " " + fault;
        return false;
    }
    password = text;
    return true;
}

// pelvan/HOSTNAME-TAG: boards are often left with the same host name, and
// two services with one prefix would share its requests and its session.
std::string default_prefix(const std::string& tag)
{
    // The host name "board1" with the tag "7f" gives pelvan/board1-7f. Without a host name the
    // result is empty, which is_topic_name refuses, so finish_mqtt_options then asks for
    // --mqtt-prefix.
    const std::string name = read_host_name();
    if (name.empty()) return "";
    return "pelvan/" + name + (tag.empty() ? "" : "-" + tag);
}

// Whether `text` may stand as one level of a topic name (a group's name):
// not empty, no "/", "+", "#" or zero byte.
bool is_topic_level(const std::string& text)
{
    // A leading "$" is allowed here, unlike in a prefix, because a group's name is not the first
    // level of its topic.
    return !text.empty() && text.size() <= kMaxPrefixLength &&
           text.find_first_of(std::string("/+#\0", 4)) == std::string::npos && is_clean_name(text);
}

}  // namespace

// Whole names only, with no abbreviations. Each name listed has its branch in take_mqtt_option; a
// new option needs both.
bool is_mqtt_option(const char* name)
{
    static const char* const kNames[] = {"--mqtt",      "--mqtt-prefix",        "--mqtt-group", "--mqtt-user",
                                         "--mqtt-password-file", "--mqtt-ca", "--mqtt-keepalive"};
    for (const char* known : kNames)
        if (std::strcmp(name, known) == 0) return true;
    return false;
}

// Each branch returns true for a usable value; otherwise it sets `error` and returns false, mostly
// through the common return at the end. An option given again replaces its earlier value, except
// --mqtt-group, which adds another. `value` must not be null.
bool take_mqtt_option(const char* name, const char* value, MqttOptions& options, std::string& error)
{
    const std::string text = value;
    const std::string option = name;
    if (option == "--mqtt") {
        options.enabled = true;
        if (parse_url(text, options)) return true;
        error = "--mqtt takes mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not \"" + text + "\"";
    } else if (option == "--mqtt-prefix") {
        options.prefix = text;
        // Checked first, so that the message further down quotes only text free of control
        // characters. `error` already holds the second half of the sentence and is put behind the
        // option's name.
        if (!check_name(text, error)) {
            error = "--mqtt-prefix \"" + log_as_given(text) + "\" " + error;
            return false;
        }
        if (is_topic_name(text)) return true;
        error = "--mqtt-prefix takes a topic name without \"+\", \"#\", a leading \"$\" or \"/\" or an empty level, not \"" +
                text + "\"";
    } else if (option == "--mqtt-group") {
        options.groups.push_back(text);
        if (!check_name(text, error)) {
            error = "--mqtt-group \"" + log_as_given(text) + "\" " + error;
            return false;
        }
        if (is_topic_level(text)) return true;
        error = "--mqtt-group takes a name without \"/\", \"+\" or \"#\", not \"" + text + "\"";
    } else if (option == "--mqtt-user") {
        options.user = text;
        if (!text.empty() && !check_name(text, error)) {
            error = "--mqtt-user \"" + log_as_given(text) + "\" " + error;
            return false;
        }
        if (!text.empty()) return true;
        error = "--mqtt-user takes a user name";
    } else if (option == "--mqtt-password-file") {
        // Only the name is kept here. The file is read in finish_mqtt_options, so this option may
        // come before or after --mqtt-user.
        options.password_file = text;
        if (!text.empty()) return true;
        error = "--mqtt-password-file takes a file name";
    } else if (option == "--mqtt-ca") {
        options.ca_file = text;
        if (!text.empty()) return true;
        error = "--mqtt-ca takes a file of certificates";
    } else if (option == "--mqtt-keepalive") {
        char* end = nullptr;
        // strtol sets errno only on failure, so an older value has to be cleared for the test
        // below to mean anything.
        errno = 0;
        const long seconds = std::strtol(value, &end, 10);
        options.keepalive_seconds = static_cast<int>(seconds);
        // The test of `end` refuses trailing text such as "30s", and errno a number too large for
        // a long.
        if (!text.empty() && *end == '\0' && errno == 0 && seconds >= 5 && seconds <= 3600) return true;
        error = "--mqtt-keepalive takes a number of seconds from 5 to 3600, not \"" + text + "\"";
    } else {
        error = "not an MQTT option: " + option;
    }
    return false;
}

bool finish_mqtt_options(MqttOptions& options, std::string& error)
{
    if (!options.enabled) {
        // keepalive_seconds is not looked at: it starts at 30, so its value does not tell whether
        // the option was given.
        if (options.prefix.empty() && options.groups.empty() && options.user.empty() && options.password_file.empty() &&
            options.ca_file.empty())
            return true;
        error = "the --mqtt-... options need --mqtt URL";
        return false;
    }
    if (!options.ca_file.empty() && !options.tls) {
        error = "--mqtt-ca needs an mqtts:// broker";
        return false;
    }
    // Reads a single byte, only to find out at the start whether the certificate file can be read,
    // rather than at the first connection. The byte is not used.
    std::string first_byte;
    bool missing = false;
    if (!options.ca_file.empty() &&
        !read_regular_file(options.ca_file, "MQTT certificate file", 1, first_byte, missing, error))
        return false;
    if (!options.password_file.empty() && options.user.empty()) {
        error = "--mqtt-password-file needs --mqtt-user";
        return false;
    }
    if (!options.password_file.empty() && !read_password_file(options.password_file, options.password, error)) return false;
    // The checks of each option again: a configuration file may have set
    // the fields without take_mqtt_option.
    if (!options.prefix.empty() && !check_name(options.prefix, error)) {
        error = "--mqtt-prefix \"" + log_as_given(options.prefix) + "\" " + error;
        return false;
    }
    for (const std::string& group : options.groups) {
        if (check_name(group, error)) continue;
        error = "--mqtt-group \"" + log_as_given(group) + "\" " + error;
        return false;
    }
    if (!options.user.empty() && !check_name(options.user, error)) {
        error = "--mqtt-user \"" + log_as_given(options.user) + "\" " + error;
        return false;
    }
    if (!options.prefix.empty() && !is_topic_name(options.prefix)) {
        error = "--mqtt-prefix takes a topic name without \"+\", \"#\", a leading \"$\" or \"/\" or an empty level, not \"" +
                options.prefix + "\"";
        return false;
    }
    // Every name has passed check_name by now, so it can be quoted as it is.
    for (const std::string& group : options.groups) {
        if (is_topic_level(group)) continue;
        error = "--mqtt-group takes a name without \"/\", \"+\" or \"#\", not \"" + group + "\"";
        return false;
    }
    // Read once for both uses: the default prefix and the client id.
    const std::string tag = read_machine_tag();
    if (options.prefix.empty()) {
        options.prefix = default_prefix(tag);
        // The default must meet the rules for a given prefix, since a host name can be empty or
        // hold characters a topic cannot.
        if (!is_topic_name(options.prefix) || !is_clean_name(options.prefix)) {
            error = "the host name does not make a usable topic (\"" + log_as_given(options.prefix) +
                    "\"): give --mqtt-prefix";
            return false;
        }
    }

    // The machine's tag keeps two machines given one prefix (a shared
    // prefix is a group of their own) from taking the session from each other.
    options.client_id = "pelvan-serve:" + (tag.empty() ? "" : tag + ":") + options.prefix;
    // From here on the prefix is settled, and the service's own topics are formed from it.
    options.request_topic = options.prefix + "/request";
    options.result_topic = options.prefix + "/result";
    options.status_topic = options.prefix + "/status";
    options.units_topic = options.prefix + "/units";
    // Emptied first, so that a second call does not keep topics of an earlier one.
    options.group_topics.clear();
    for (const std::string& group : options.groups) {
        const std::string topic = kGroupTopicStart + group + "/request";
        bool seen = false;
        // A group named twice gives one topic: "lab", "shop", "lab" leaves two, in the order first
        // given.
        for (const std::string& known : options.group_topics) seen |= known == topic;
        if (!seen) options.group_topics.push_back(topic);
    }
    return true;
}
