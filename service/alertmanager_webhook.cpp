/*
 * Turns a webhook body into a list of alerts, then turns those alerts into raised or cleared
 * signals on the board. Reading is all or nothing, so one malformed alert rejects the whole body.
 * Applying goes alert by alert: a refusal is counted and the loop moves on to the next one. The
 * fingerprint links both halves, as the signal name built from it lets a later resolved alert find
 * the signal that a firing one raised.
 */
#include "alertmanager_webhook.h"

#include <algorithm>

#include "json_reading.h"

namespace {

// The first route that `labels` match; nullptr when none does.
const AlertRoute* route_of(const std::vector<AlertRoute>& routes, const Labels& labels)
{
    // The order of the routes matters: one with an empty `match` catches each alert that gets to
    // it, so the routes after it are not reached.
    for (const AlertRoute& route : routes)
        if (std::all_of(route.match.begin(), route.match.end(), [&](const std::pair<std::string, std::string>& wanted) {
                return std::find(labels.begin(), labels.end(), wanted) != labels.end();
            }))
            return &route;
    return nullptr;
}

}  // namespace

bool read_alertmanager_webhook(const char* text, std::size_t length, std::vector<Alert>& alerts, std::string& error)
{
    // The `false` turns exceptions off, so a syntax error comes back as a discarded value, tested
    // next.
    const Json body = Json::parse(text, text + length, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        error = "the body is no JSON object";
        return false;
    }
    const auto version = body.find("version");
    if (version == body.end() || !version->is_string() || version->get_ref<const std::string&>() != "4") {
        error = "the webhook's version is not \"4\"";
        return false;
    }
    const auto list = body.find("alerts");
    if (list == body.end() || !list->is_array()) {
        error = "the body has no list of alerts";
        return false;
    }

    // Alerts are gathered aside and moved out at the end, so a fault in the third leaves the
    // caller's list as it was.
    std::vector<Alert> read;
    for (const Json& item : *list) {
        // Counted from 1: with two alerts already read, the next is "alert 3".
        const std::string which = "alert " + std::to_string(read.size() + 1);
        const std::string* status = string_member(item, "status");
        const std::string* fingerprint = string_member(item, "fingerprint");
        // `find` is called only on an object; for anything else `end()` stands for "no labels".
        const auto labels = item.is_object() ? item.find("labels") : item.end();
        if (status == nullptr || (*status != "firing" && *status != "resolved")) {
            error = which + ": its status is neither \"firing\" nor \"resolved\"";
            return false;
        }
        if (fingerprint == nullptr || fingerprint->empty()) {
            error = which + " has no fingerprint";
            return false;
        }
        if (labels == item.end() || !labels->is_object()) {
            error = which + " has no labels";
            return false;
        }
        Alert alert{*fingerprint, *status == "firing", {}};
        for (const auto& label : labels->items()) {
            if (!label.value().is_string()) {
                error = which + ": label " + label.key() + " is not a string";
                return false;
            }
            alert.labels.emplace_back(label.key(), label.value().get_ref<const std::string&>());
        }
        read.push_back(std::move(alert));
    }
    alerts = std::move(read);
    return true;
}

AlertsApplied apply_alerts(SignalBoard& board, const std::vector<AlertRoute>& routes, const std::vector<Alert>& alerts,
                           std::int64_t now_ms)
{
    AlertsApplied applied;
    auto refuse = [&](const std::string& why) {
        // The count is tested before it goes up, so only the first refusal leaves its reason.
        if (applied.refused++ == 0) applied.first_refusal = why;
    };
    for (const Alert& alert : alerts) {
        const std::string name = kAlertPrefix + alert.fingerprint;
        const AlertRoute* route = route_of(routes, alert.labels);
        std::string error;
        // A resolved alert counts as ignored only when nothing was cleared and no route matches;
        // with a route it counts as resolved even if its signal was already gone.
        if (!alert.firing) {
            // Cleared whatever route it came by: the routes may have changed since.
            if (clear_signal(board, name, error) == ClearResult::cleared || route != nullptr)
                ++applied.resolved;
            else
                ++applied.ignored;
        } else if (route == nullptr) {
            ++applied.ignored;
        } else {
            SignalFields fields;
            fields.unit = route->unit;
            fields.scene = route->scene;
            fields.priority = route->priority;
            if (raise_signal(board, name, fields, now_ms, error))
                ++applied.raised;
            else
                refuse("alert " + alert.fingerprint + ": " + error);
        }
    }
    // The board's totals grow from call to call, while `applied` covers this call alone.
    board.alerts_raised += applied.raised;
    board.alerts_resolved += applied.resolved;
    board.alerts_ignored += applied.ignored;
    board.alerts_refused += applied.refused;
    return applied;
}
