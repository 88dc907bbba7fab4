#include "http_routes.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Path {
    const char* path;   // a path ending in "/" takes a NAME after it, then `suffix`
    const char* allow;  // the methods it takes, as the Allow header names them
    const char* suffix = "";
};
constexpr Path kPaths[] = {
    {"/v1/request", "POST, OPTIONS"},
    {"/v1/units", "GET, HEAD, OPTIONS"},
    {"/healthz", "GET, HEAD, OPTIONS"},
    {"/metrics", "GET, HEAD, OPTIONS"},
    {"/v1/signals", "GET, HEAD, OPTIONS"},
    {"/v1/signals/", "PUT, DELETE, OPTIONS"},
    {"/v1/watches", "GET, HEAD, OPTIONS"},
    {"/v1/watches/", "POST, OPTIONS", "/beat"},
    {"/v1/alertmanager", "POST, OPTIONS"},
};

// Whether `path` is `candidate`'s; the NAME in it, if it takes one (any
// bytes, checked by the signals' side so that the reason is theirs).
bool path_matches(const char* path, const Path& candidate, std::string& name)
{
    const std::size_t length = std::strlen(candidate.path);
    if (candidate.path[length - 1] != '/') return std::strcmp(path, candidate.path) == 0;
    if (std::strncmp(path, candidate.path, length) != 0) return false;
    const std::string rest = path + length;
    const std::size_t suffix = std::strlen(candidate.suffix);
    if (rest.size() <= suffix || rest.compare(rest.size() - suffix, suffix, candidate.suffix) != 0) return false;
    name = rest.substr(0, rest.size() - suffix);
    return true;
}

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

unsigned count_of(unsigned given, const char* header) { return given != 0 ? given : header != nullptr ? 1u : 0u; }

// RFC 9112 6.1 and 6.3: a body framed by two lengths, by a length and
// chunks, or by a coding this service does not read. Its reason, or nullptr.
const char* framing_fault(const RequestHead& head, unsigned& status)
{
    status = 400;
    const unsigned lengths = count_of(head.content_length_headers, head.content_length);
    const unsigned codings = count_of(head.transfer_encoding_headers, head.transfer_encoding);
    if (lengths > 1) return "the request has more than one Content-Length header";
    if (codings == 0) return nullptr;
    if (lengths > 0) return "the request has both Transfer-Encoding and Content-Length";
    if (is(head.version, "HTTP/1.0")) return "an HTTP/1.0 request cannot have Transfer-Encoding";
    if (codings > 1 || strcasecmp(head.transfer_encoding, "chunked") != 0) {
        status = 501;
        return "the only Transfer-Encoding taken is chunked";
    }
    return nullptr;
}

// A Content-Length beyond the limit is refused before the body is read.
bool declares_too_large(const char* content_length, std::size_t max_body)
{
    if (content_length == nullptr) return false;
    char* end = nullptr;
    const unsigned long long length = std::strtoull(content_length, &end, 10);
    return end != content_length && length > max_body;
}

}  // namespace

bool answers_to_origin(const RequestHead& head, const AccessRules& rules)
{
    return head.origin != nullptr && origin_is_allowed(head.origin, rules);
}

Decision decide_route(const RequestHead& head, const AccessRules& rules)
{
    Decision decision{Route::answer_now, {}};
    Answer& answer = decision.answer;

    unsigned framing_status = 0;
    if (const char* fault = framing_fault(head, framing_status)) {
        answer = error_answer(framing_status, fault);
        answer.close_connection = true;
        return decision;
    }

    // Checks that need no path first: a page elsewhere learns nothing, not
    // even which paths exist.
    if (rules.token.empty() && !host_is_allowed(head.host, rules)) {
        answer = error_answer(421, "the Host header names another server; use a loopback name or the listen address");
        return decision;
    }
    if (!origin_is_allowed(head.origin, rules)) {
        answer = error_answer(403, "requests from this Origin are refused (see --allow-origin)");
        return decision;
    }
    if (!fetch_site_is_allowed(head.sec_fetch_site, head.origin, rules)) {
        answer = error_answer(403, "requests from pages of other sites are refused (see --allow-origin)");
        return decision;
    }
    const bool preflight = is(head.method, "OPTIONS");
    // A browser's preflight never carries the token; it only asks. Health
    // tells nothing and answers without it.
    if (!rules.token.empty() && !preflight && !is(head.path, "/healthz") && !bearer_token_matches(head.authorization, rules.token)) {
        answer = error_answer(401, "this service needs the header Authorization: Bearer TOKEN");
        answer.ask_for_token = true;
        return decision;
    }

    const Path* path = nullptr;
    for (const Path& candidate : kPaths)
        if (path_matches(head.path, candidate, decision.name)) path = &candidate;
    if (path == nullptr) {
        answer = error_answer(404, "no such path; the paths are /v1/request, /v1/units, /v1/signals, /v1/signals/NAME, "
                                   "/v1/watches, /v1/watches/NAME/beat, /v1/alertmanager, /healthz and /metrics");
        return decision;
    }
    if (preflight) {
        answer.status = 204;
        answer.allow = path->allow;
        answer.preflight = true;
        // Chromium asks before a public page may reach a private address;
        // only an allowed Origin gets this far.
        answer.allow_private_network = head.origin != nullptr && head.request_private_network != nullptr &&
                                       strcasecmp(head.request_private_network, "true") == 0;
        return decision;
    }

    const bool is_post = is(head.method, "POST");
    const bool is_get = is(head.method, "GET") || is(head.method, "HEAD");
    const bool is_signal = is(path->path, "/v1/signals/");
    if (is_signal) {
        if (!is(head.method, "PUT") && !is(head.method, "DELETE")) {
            answer = error_answer(405, "this path takes PUT (raise or update the signal) and DELETE (clear it)");
            answer.allow = path->allow;
            return decision;
        }
    } else {
        const bool takes_post = std::strstr(path->allow, "POST") != nullptr;
        if (takes_post ? !is_post : !is_get) {
            answer = error_answer(405, takes_post ? "this path takes POST" : "this path takes GET");
            answer.allow = path->allow;
            return decision;
        }
    }
    if (is(path->path, "/v1/alertmanager")) decision.max_body = kMaxAlertmanagerBody;
    if (declares_too_large(head.content_length, decision.max_body)) {
        answer = error_answer(413, decision.max_body == kMaxBody ? "the body is longer than 1024 bytes"
                                                                 : "the body is longer than 256 kB");
        return decision;
    }

    if (is(path->path, "/v1/request"))
        decision.route = Route::carry_out_request;
    else if (is(path->path, "/v1/units"))
        decision.route = Route::list_units;
    else if (is_signal)
        decision.route = is(head.method, "PUT") ? Route::put_signal : Route::delete_signal;
    else if (is(path->path, "/v1/signals"))
        decision.route = Route::list_signals;
    else if (is(path->path, "/v1/watches/"))
        decision.route = Route::beat_watch;
    else if (is(path->path, "/v1/watches"))
        decision.route = Route::list_watches;
    else if (is(path->path, "/v1/alertmanager"))
        decision.route = Route::alertmanager;
    else if (is(path->path, "/healthz"))
        answer = health_answer();
    else
        answer = metrics_answer();
    return decision;
}
