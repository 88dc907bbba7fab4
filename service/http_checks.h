// Who may use the service: the checks every HTTP request passes before any
// route runs. Pure functions of the request's headers and the access rules.
#pragma once

#include <string>
#include <vector>

struct AccessRules {
    std::string token;                         // empty: no token file, no Authorization needed
    std::vector<std::string> allowed_origins;  // --allow-origin values, without a trailing "/"
    std::vector<std::string> listen_hosts;     // the listen addresses' literals ("127.0.0.1", "::1")
};

// Whether `authorization` (the header's value; nullptr when absent) is
// "Bearer <token>" with the rules' token. The token is compared in time that
// does not depend on where it differs.
bool bearer_token_matches(const char* authorization, const std::string& token);

// Whether a request's Origin may use the service: no Origin header (not a
// browser's cross-site request), or one given with --allow-origin (compared
// without regard to case, a trailing "/" ignored).
bool origin_is_allowed(const char* origin, const AccessRules& rules);

// Whether a browser's request may pass by where it comes from (the resource
// isolation policy of Fetch Metadata): one whose Sec-Fetch-Site is
// "cross-site" or "same-site" only with an Origin given with --allow-origin
// (a no-cors GET carries no Origin at all). Without the header (not a
// browser, or an older one), or "same-origin" or "none" (the user's own
// navigation), it passes.
bool fetch_site_is_allowed(const char* sec_fetch_site, const char* origin, const AccessRules& rules);

// Whether a Host header names this service as a loopback client would name it:
// "localhost" and names under ".localhost", an address in 127.0.0.0/8, ::1, or
// one of the listen addresses; a port after it is ignored. A request without
// Host (HTTP/1.0) passes. This stops DNS rebinding, where a page's own name
// comes to point at 127.0.0.1.
bool host_is_allowed(const char* host, const AccessRules& rules);

// Whether a numeric address text is a loopback address (127.0.0.0/8, ::1,
// ::ffff:127.0.0.0/104).
bool is_loopback_literal(const std::string& address);
