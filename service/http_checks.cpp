/*
 * Decides from single request headers whether a request may go on: its token, its origin, the site
 * it was fetched from and the host it names. Each check takes the raw header value, null when
 * absent, and answers yes or no without keeping state. An absent header passes except for the
 * token, which must be present. The fetch-site check leans on the origin check, and the host check
 * on the loopback test.
 */
#include "http_checks.h"

#include <cstdint>
#include <cstring>

#include "socket_api.h"

namespace {

// Only ASCII letters change, whatever the locale: 'A' is 0x41, and 0x20 more is 'a'.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

bool equal_ignoring_case(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool ends_with(const std::string& text, const char* tail)
{
    const std::size_t length = std::strlen(tail);
    return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

}  // namespace

bool bearer_token_matches(const char* authorization, const std::string& token)
{
    // An empty configured token matches nothing, not even an empty offer.
    if (authorization == nullptr || token.empty()) return false;
    const char* at = authorization;
    while (*at == ' ' || *at == '\t') ++at;
    static const char kScheme[] = "bearer";
    // A header that ends early stops here, as its terminating NUL differs from the letter
    // expected.
    for (const char* s = kScheme; *s; ++s, ++at)
        if (lower(*at) != *s) return false;
    // At least one blank must follow the scheme, so "Bearerabc" is refused.
    if (*at != ' ' && *at != '\t') return false;
    while (*at == ' ' || *at == '\t') ++at;
    std::size_t length = std::strlen(at);
    while (length > 0 && (at[length - 1] == ' ' || at[length - 1] == '\t')) --length;

    // Every byte of the token is looked at, whatever the offered one holds.
    unsigned difference = length == token.size() ? 0u : 1u;
    for (std::size_t i = 0; i < token.size(); ++i) {
        // A shorter offer is read round and round to stay in bounds: 2 bytes against a token of 5
        // are taken at 0, 1, 0, 1, 0. The length has already marked it as different.
        const unsigned char offered = length == 0 ? 0 : static_cast<unsigned char>(at[i % length]);
        difference |= offered ^ static_cast<unsigned char>(token[i]);
    }
    return difference == 0;
}

bool origin_is_allowed(const char* origin, const AccessRules& rules)
{
    if (origin == nullptr) return true;
    std::string offered(origin);
    if (ends_with(offered, "/")) offered.pop_back();
    for (const std::string& allowed : rules.allowed_origins)
        if (equal_ignoring_case(offered, allowed)) return true;
    return false;
}

bool fetch_site_is_allowed(const char* sec_fetch_site, const char* origin, const AccessRules& rules)
{
    if (sec_fetch_site == nullptr) return true;
    const std::string site(sec_fetch_site);
    // Other values, such as "same-origin" and "none", pass without a look at the origin.
    if (!equal_ignoring_case(site, "cross-site") && !equal_ignoring_case(site, "same-site")) return true;
    // The null test is needed because origin_is_allowed accepts a missing origin, which is not
    // enough for a request from another site.
    return origin != nullptr && origin_is_allowed(origin, rules);
}

bool is_loopback_literal(const std::string& address)
{
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool host_is_allowed(const char* host, const AccessRules& rules)
{
    if (host == nullptr) return true;
    std::string name;
    const char* end;
    if (host[0] == '[') {  // an IPv6 literal, then maybe ":port"
        const char* close = std::strchr(host, ']');
        if (close == nullptr) return false;
        name.assign(host + 1, close);
        end = close + 1;
    } else {
        // The first colon ends the name, so an IPv6 address without brackets fails: "::1" leaves
        // ":1" as its port, which is not all digits.
        const char* colon = std::strchr(host, ':');
        end = colon != nullptr ? colon : host + std::strlen(host);
        name.assign(host, end);
    }
    if (*end == ':') {
        const char* port = end + 1;
        // "localhost:" is refused; a port needs at least one digit, but its value is not compared
        // with anything.
        if (*port == '\0') return false;
        for (; *port; ++port)
            if (*port < '0' || *port > '9') return false;
    } else if (*end != '\0') {
        return false;
    }
    for (char& c : name) c = lower(c);
    // One final dot is dropped, so "localhost." is treated as "localhost".
    if (ends_with(name, ".")) name.pop_back();
    if (name.empty()) return false;

    if (name == "localhost" || ends_with(name, ".localhost")) return true;
    if (is_loopback_literal(name)) return true;
    for (const std::string& listen : rules.listen_hosts)
        if (equal_ignoring_case(name, listen)) return true;
    return false;
}
