#include "http_routes.h"

#include <cstdlib>
#include <cstring>

namespace {

struct Path {
    const char* path;
    const char* allow;  // the methods it takes, as the Allow header names them
};
constexpr Path kPaths[] = {
    {"/v1/request", "POST, OPTIONS"},
    {"/v1/units", "GET, HEAD, OPTIONS"},
    {"/healthz", "GET, HEAD, OPTIONS"},
    {"/metrics", "GET, HEAD, OPTIONS"},
};

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// A Content-Length beyond the limit is refused before the body is read.
bool declares_too_large(const char* content_length)
{
    if (content_length == nullptr) return false;
    char* end = nullptr;
    const unsigned long long length = std::strtoull(content_length, &end, 10);
    return end != content_length && length > kMaxBody;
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
    const bool preflight = is(head.method, "OPTIONS");
    // A browser's preflight never carries the token; it only asks.
    if (!rules.token.empty() && !preflight && !bearer_token_matches(head.authorization, rules.token)) {
        answer = error_answer(401, "this service needs the header Authorization: Bearer TOKEN");
        answer.ask_for_token = true;
        return decision;
    }

    const Path* path = nullptr;
    for (const Path& candidate : kPaths)
        if (is(head.path, candidate.path)) path = &candidate;
    if (path == nullptr) {
        answer = error_answer(404, "no such path; the paths are /v1/request, /v1/units, /healthz and /metrics");
        return decision;
    }
    if (preflight) {
        answer.status = 204;
        answer.allow = path->allow;
        answer.preflight = true;
        return decision;
    }

    const bool is_post = is(head.method, "POST");
    const bool is_get = is(head.method, "GET") || is(head.method, "HEAD");
    const bool takes_post = is(path->path, "/v1/request");
    if (takes_post ? !is_post : !is_get) {
        answer = error_answer(405, takes_post ? "this path takes POST" : "this path takes GET");
        answer.allow = path->allow;
        return decision;
    }
    if (declares_too_large(head.content_length)) {
        answer = error_answer(413, "the body is longer than 1024 bytes");
        return decision;
    }

    if (is(path->path, "/v1/request"))
        decision.route = Route::carry_out_request;
    else if (is(path->path, "/v1/units"))
        decision.route = Route::list_units;
    else if (is(path->path, "/healthz"))
        answer = health_answer();
    else
        answer = metrics_answer();
    return decision;
}
