// Alertmanager's webhook (format version 4) turned into signals: each alert,
// keyed by its fingerprint, raises alert:FINGERPRINT through the first route
// whose labels it matches; a resolved alert clears it; an alert that matches
// no route is counted and ignored.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "signal_board.h"

using Labels = std::vector<std::pair<std::string, std::string>>;

struct Alert {
    std::string fingerprint;
    bool firing;  // false: resolved
    Labels labels;
};

struct AlertRoute {
    Labels match;  // every pair must be among the alert's labels; none matches every alert
    std::int32_t unit;
    std::string scene;
    int priority = kDefaultPriority;
};

// Reads a webhook body: {"version":"4","alerts":[{"status":"firing"|"resolved",
// "labels":{...strings},"fingerprint":"..."},...]} (other members are passed
// over). False with the reason in `error` and `alerts` untouched when the body
// is no JSON, another version, or an alert lacks one of those members.
bool read_alertmanager_webhook(const char* text, std::size_t length, std::vector<Alert>& alerts, std::string& error);

struct AlertsApplied {
    unsigned raised = 0, resolved = 0, ignored = 0, refused = 0;
    std::string first_refusal;  // why the first refused alert was refused
};

// Applies `alerts` in order at `now_ms` and counts them on the board
// (alerts_raised, ...): firing with a route raises or updates its signal,
// resolved clears it, no route ignores it; an alert whose signal the board
// refuses (its limit, a fingerprint that names no signal) is refused.
AlertsApplied apply_alerts(SignalBoard& board, const std::vector<AlertRoute>& routes, const std::vector<Alert>& alerts,
                           std::int64_t now_ms);
