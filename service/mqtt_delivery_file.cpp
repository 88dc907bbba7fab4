/*
 * Carries the redelivery history of one MQTT session across a restart as a small JSON object
 * holding the session's name and its digests. Saving replaces the file as a whole; taking reads
 * it, deletes it and hands the digests to the history. A missing file, or one from another
 * session, counts as success and leaves the history as it was.
 */
#include "mqtt_delivery_file.h"

#include <cstdio>
#include <vector>

#include "durable_file.h"
#include "json_reading.h"

namespace {

// 65,536 digests of at most ten digits, and the session's names.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;

std::string path_in(const std::string& directory) { return directory + "/" + kDeliveriesFileName; }

}  // namespace

bool save_deliveries(const std::string& directory, const std::string& session, const RedeliveryHistory& history,
                     std::string& error)
{
    if (!is_folder(directory)) return true;  // no state directory here (run from a prompt): nothing is kept
    const Json kept{{"session", session}, {"digests", history.digests()}};
    // The replace handler writes U+FFFD for invalid UTF-8 in the session name, where dump() would
    // otherwise throw.
    return replace_file_durably(directory, path_in(directory),
                                kept.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n", error);
}

bool take_deliveries(const std::string& directory, const std::string& session, RedeliveryHistory& history,
                     std::string& error)
{
    const std::string path = path_in(directory);
    std::string text;
    bool found = false;
    if (!read_whole_file(path, kMaxFileBytes, text, found, error)) return false;
    if (!found) return true;
    std::remove(path.c_str());  // taken once: a later crash must not find it again
    // With exceptions off, malformed text yields a discarded value. The file is already gone, so a
    // failure from here on loses the saved history.
    const Json kept = Json::parse(text, nullptr, false);
    const std::string* kept_session = string_member(kept, "session");
    if (kept_session == nullptr || !kept.contains("digests") || !kept["digests"].is_array()) {
        error = path + " is not a history of MQTT deliveries";
        return false;
    }
    if (*kept_session != session) return true;
    std::vector<std::uint32_t> digests;
    digests.reserve(kept["digests"].size());
    for (const Json& digest : kept["digests"]) {
        std::int64_t value = 0;
        // Checked in 64 bits before narrowing: the cast would turn 4294967296 into 0.
        if (!integer_value(digest, value) || value < 0 || value > UINT32_MAX) {
            error = path + " holds a digest that is not a 32-bit number";
            return false;
        }
        digests.push_back(static_cast<std::uint32_t>(value));
    }
    if (!history.restore(digests)) {
        error = path + " holds a digest for " + std::to_string(digests.size()) + " packet ids, not each one";
        return false;
    }
    return true;
}
