#include "http_routes.h"

#include <strings.h>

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
        if (is(head.path, candidate.path)) path = &candidate;
    if (path == nullptr) {
        answer = error_answer(404, "no such path; the paths are /v1/request, /v1/units, /healthz and /metrics");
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
