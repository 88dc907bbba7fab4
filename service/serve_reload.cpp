/*
 * Loads and checks the settings into locals first, so that a failure there goes to refuse() before
 * any setting in force is replaced. The signal settings are then applied, the last step that can
 * fail, and the access rules after them. The closing log lines come from the options just loaded
 * and from those kept in ReloadBase since the start.
 */
#include "serve_reload.h"

#include <algorithm>

#include "access_rules_store.h"
#include "serve_config.h"
#include "service_log.h"
#include "signal_keeper.h"
#include "token_file.h"

namespace {

// A changed option that is not listed here is logged as waiting for a restart.
bool reloadable(const std::string& option) { return option == "--token-file" || option == "--allow-origin"; }

// The values of `option`, in order.
std::vector<std::string> values_of(const std::vector<OptionWord>& words, const std::string& option)
{
    std::vector<std::string> values;
    for (const OptionWord& word : words)
        if (word.name == option) values.push_back(word.value);
    return values;
}

// The keys, as the file names them, of the settings that differ from those
// at the start and cannot change while the service runs.
std::string keys_needing_a_restart(const std::vector<OptionWord>& before, const std::vector<OptionWord>& now)
{
    std::vector<std::string> names;
    // Names come from both lists, so an option added or dropped since the start is seen too; a
    // repeated one is kept once.
    for (const auto* words : {&before, &now})
        for (const OptionWord& word : *words)
            if (!reloadable(word.name) && std::find(names.begin(), names.end(), word.name) == names.end())
                names.push_back(word.name);
    std::string keys;
    for (const std::string& name : names) {
        // Whole lists are compared, order included: --listen A at the start and --listen A,
        // --listen B now give one key.
        if (values_of(before, name) == values_of(now, name)) continue;
        keys += (keys.empty() ? "" : ", ") + config_key_of(name);
    }
    return keys;
}

void refuse(const std::string& reason)
{
    log_line("reload refused, the settings in force stay: %s", log_as_given(reason).c_str());
}

}  // namespace

void reload_settings(const ReloadBase& base)
{
    ServeOptions options;
    std::vector<OptionWord> taken;
    std::string error;
    if (!load_serve_options(base.argc, base.argv, options, error, &taken)) return refuse(error);
    std::string token;
    // With no token file named, the token stays empty, which the next check lets pass only if
    // there are no remote sockets.
    if (!options.token_file.empty() && !read_token_file(options.token_file, token, error)) return refuse(error);
    if (token.empty() && !base.remote_sockets.empty())
        return refuse("without a token file the socket on " + base.remote_sockets.front() +
                      " would take requests from other machines with no token");

    // The signals' settings are taken whole or not at all; nothing below fails.
    if (!reload_signal_settings(options.signals, error)) return refuse(error);

    // Starts from a copy, so that rules not set here carry over, and the new token and origins go
    // in together.
    AccessRules rules = *current_access_rules();
    rules.token = token;
    rules.allowed_origins = options.allowed_origins;
    set_access_rules(rules);

    std::string what = options.config_read ? "reloaded " + options.config_file : "reloaded (no " + options.config_file + ")";
    what += options.token_file.empty() ? ": no token" : ": the token from " + options.token_file;
    what += ", " + std::to_string(options.allowed_origins.size()) +
            (options.allowed_origins.size() == 1 ? " allowed origin" : " allowed origins");
    // Compared with the start, not the last reload: a pending change is named at each reload until
    // it is undone or the service restarts.
    const std::string restart = keys_needing_a_restart(base.started_with, taken);
    if (!restart.empty()) what += "; not applied until a restart (systemctl restart pelvan-serve): " + restart;
    log_line("%s", log_as_given(what).c_str());
    // Counts as text: Windows' C library has no %zu.
    log_line("signals: %s scenes, %s watches, %s alert routes", std::to_string(options.signals.scenes.scenes.size()).c_str(),
             std::to_string(options.signals.watches.size()).c_str(), std::to_string(options.signals.routes.size()).c_str());
}
