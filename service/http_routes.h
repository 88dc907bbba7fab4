// The service's paths, and what a request gets before any unit is involved:
// the checks (http_checks.h), the route, the method.
//
//   POST /v1/request   carry out the command tail in the body
//   GET  /v1/units     the attached units (pelvan-list's facts) and what each shows
//   PUT  /v1/signals/NAME     raise or update a signal (JSON body, signal_json.h)
//   DELETE /v1/signals/NAME   clear it
//   GET  /v1/signals          the active signals with their expiry
//   POST /v1/watches/NAME/beat  a watch's beat; GET /v1/watches lists them
//   POST /v1/alertmanager     Alertmanager's webhook
//   GET  /healthz      200 while the service runs (no token needed)
//   GET  /metrics      the figures, in the Prometheus text format
// GET paths take HEAD too; every path takes OPTIONS (a CORS preflight when
// the Origin is allowed).
#pragma once

#include <cstddef>

#include "http_answers.h"
#include "http_checks.h"

// The parts of an HTTP request that decide its route; nullptr for a header
// that is absent.
struct RequestHead {
    const char* method;
    const char* path;
    const char* host;
    const char* origin;
    const char* authorization;
    const char* content_length;
    const char* sec_fetch_site = nullptr;
    const char* request_private_network = nullptr;  // Access-Control-Request-Private-Network
    // How the body is framed: a request that could be read two ways is
    // refused and its connection closed (no request hidden in it runs).
    const char* version = "HTTP/1.1";
    unsigned content_length_headers = 0;  // 0: taken from content_length
    const char* transfer_encoding = nullptr;
    unsigned transfer_encoding_headers = 0;  // 0: taken from transfer_encoding
};

enum class Route {
    answer_now,
    carry_out_request,
    list_units,
    put_signal,
    delete_signal,
    list_signals,
    beat_watch,
    list_watches,
    alertmanager,
};

// The longest body taken; longer ones get 413. Alertmanager's webhook may
// carry many alerts, with their annotations.
constexpr std::size_t kMaxBody = kMaxRequestTail;
constexpr std::size_t kMaxAlertmanagerBody = 256 * 1024;

struct Decision {
    Route route;
    Answer answer;         // for answer_now
    std::string name = {}; // the signal's or the watch's NAME in the path
    std::size_t max_body = kMaxBody;
};

Decision decide_route(const RequestHead& head, const AccessRules& rules);

// The headers that a CORS answer carries for an allowed Origin: whether
// Access-Control-Allow-Origin goes out (only for an Origin given with
// --allow-origin).
bool answers_to_origin(const RequestHead& head, const AccessRules& rules);
