// The service's pure parts: JSON text, the access checks, the routes, the
// command line, the token file, and what a carried-out request reports, on
// a scripted HID platform.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "device/device_slots.h"
#include "device/unit_address.h"
#include "fakes/scripted_hid.h"
#include "service/device_request.h"
#include "service/http_answers.h"
#include "service/http_routes.h"
#include "service/passed_sockets.h"
#include "service/json_text.h"
#include "service/outcome_json.h"
#include "service/request_queue.h"
#include "service/serve_options.h"
#include "service/service_log.h"
#include "service/token_file.h"
#include "service/unit_listing_json.h"
#include "tests/json_validity.h"

namespace {

// Checks the service's parts by calling them directly, without opening a network connection. The
// first tests feed tables of input to the JSON writer, access checks, router, log helpers, option
// parsers, socket activation and token reader. The ServiceRequest tests then carry tails through
// to a scripted HID platform and compare the reported result with the writes logged there. The
// queue tests fill the queues before any worker runs, which makes the capacity limits exact, and
// then start and stop the workers to see what completes. The HID script, the queues and the
// process environment are shared state, so each test prepares what it needs before acting.
std::string json(const std::string& text)
{
    std::string out;
    append_json_string(out, text);
    return out;
}

TEST(ServiceJson, EscapesWhatJsonNeedsAndReplacesBytesThatAreNotUtf8)
{
    const struct {
        std::string text, expected;
    } cases[] = {
        {"/dev/hidraw0#vid_10f7&pid_0261", "\"/dev/hidraw0#vid_10f7&pid_0261\""},
        {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
        {"a\nb\rc\td\x01\x1f\x7f", "\"a\\nb\\rc\\td\\u0001\\u001f\x7f\""},
        {"\xed\x95\x9c\xea\xb8\x80 \xf0\x9f\x9a\xa8", "\"\xed\x95\x9c\xea\xb8\x80 \xf0\x9f\x9a\xa8\""},  // Korean, an emoji
        {"\xff", "\"\\ufffd\""},
        {"\x80x", "\"\\ufffdx\""},                       // a continuation byte alone
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},              // an overlong '/'
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},   // a surrogate
        {"\xe2\x82", "\"\\ufffd\\ufffd\""},              // cut short at the end
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // above U+10FFFF
        {std::string("a\0b", 3), "\"a\\u0000b\""},
    };
    for (const auto& c : cases) {
        const std::string out = json(c.text);
        EXPECT_EQ(out, c.expected);
        EXPECT_TRUE(is_valid_json(out)) << out;
    }
}

// MQTT publishes the same JSON as HTTP answers with; the HTTP status is the
// HTTP side's alone and appears in no result or listing.
TEST(ServiceJson, ResultsAndListingsCarryNoHttpStatus)
{
    // Walks the enumeration by number, so a result added within kRequestResultCount is covered
    // without a change here. Only a recognised outcome gets an address; unusable ones carry -1, as
    // the reader reports them.
    for (int result = 0; result < kRequestResultCount; ++result) {
        RequestOutcome outcome{};
        outcome.result = static_cast<RequestResult>(result);
        outcome.recognised = outcome.result != RequestResult::unusable;
        outcome.address = outcome.recognised ? 0x261 : -1;
        std::snprintf(outcome.request, sizeof outcome.request, "0x261,0x55,1,2");
        const std::string json = outcome_json(outcome);
        EXPECT_TRUE(is_valid_json(json)) << json;
        EXPECT_EQ(json.find("status"), std::string::npos) << json;
        // The HTTP body must be the shared JSON plus one newline, so any HTTP-only field added to
        // it fails here.
        EXPECT_EQ(request_answer(outcome).body, json + "\n");
    }
    // A value-initialised listing has listed false, which selects the error object instead of an
    // empty list of units. Only the HTTP answer puts the status 500 into that object.
    UnitListing unlisted{};
    EXPECT_EQ(unit_listing_json(unlisted), "{\"error\":\"the HID devices of this machine cannot be listed\"}");
    const Answer answer = listing_answer(unlisted);
    EXPECT_EQ(answer.status, 500u);
    EXPECT_EQ(answer.body, "{\"status\":500,\"error\":\"the HID devices of this machine cannot be listed\"}\n");

    // With listed set, the two forms agree again apart from the final newline, even when a label
    // row is passed along.
    UnitListing listed{};
    listed.listed = true;
    listed.units.push_back({"/dev/hidraw3", 0x261, true, "", true, true, true});
    const std::string units = unit_listing_json(listed, {{0x261, "build", "red", "0x261,0x55"}});
    EXPECT_TRUE(is_valid_json(units)) << units;
    EXPECT_EQ(listing_answer(listed, {{0x261, "build", "red", "0x261,0x55"}}).body, units + "\n");
}

TEST(ServiceChecks, HostMustNameThisMachineAsALoopbackClientWould)
{
    AccessRules rules;
    rules.listen_hosts = {"127.0.0.5"};
    const struct {
        const char* host;
        bool allowed;
    } cases[] = {
        {nullptr, true},           {"localhost", true},         {"LocalHost:8261", true},
        {"localhost.", true},      {"lights.localhost", true},  {"127.0.0.1:8261", true},
        {"127.255.0.9", true},     {"[::1]:8261", true},        {"[::ffff:127.0.0.1]", true},
        {"127.0.0.5:80", true},    {"attacker.example", false}, {"localhost.attacker.example", false},
        {"attacker.example:8261", false}, {"127.0.0.1.nip.io", false}, {"10.0.0.1", false},
        {"[::2]", false},          {"[::1", false},             {"localhost:", false},
        {"localhost:8261x", false}, {"::1", false},             {"", false},
        {"xlocalhost", false},
    };
    for (const auto& c : cases) EXPECT_EQ(host_is_allowed(c.host, rules), c.allowed) << (c.host ? c.host : "(none)");
}

TEST(ServiceChecks, OriginMustBeOneGivenAndTheTokenMustMatchWhole)
{
    // An origin is compared by scheme, host and port together, ignoring case and one trailing
    // slash. Leaving out the port 8080 or changing http to https therefore makes it a different
    // origin. A request with no Origin header passes, but the literal text null does not.
    AccessRules rules;
    rules.allowed_origins = {"http://allowed.example:8080"};
    EXPECT_TRUE(origin_is_allowed(nullptr, rules));
    EXPECT_TRUE(origin_is_allowed("http://allowed.example:8080", rules));
    EXPECT_TRUE(origin_is_allowed("HTTP://Allowed.Example:8080/", rules));
    for (const char* origin : {"http://allowed.example", "https://allowed.example:8080", "null", "",
                               "http://allowed.example:8080.attacker.example"})
        EXPECT_FALSE(origin_is_allowed(origin, rules)) << origin;

    // The word Bearer may be in any case and be followed by several blanks, but the token itself
    // is compared exactly: one character less, one more, or capitals all fail.
    const std::string token = "0123456789abcdef";
    EXPECT_TRUE(bearer_token_matches("Bearer 0123456789abcdef", token));
    EXPECT_TRUE(bearer_token_matches("bearer   0123456789abcdef  ", token));
    for (const char* header : {"Bearer 0123456789abcde", "Bearer 0123456789abcdefg", "Bearer 0123456789ABCDEF",
                               "Bearer0123456789abcdef", "Basic 0123456789abcdef", "0123456789abcdef", "Bearer ",
                               "Bearer 0123456789abcdef0123456789abcdef"})
        EXPECT_FALSE(bearer_token_matches(header, token)) << header;
    EXPECT_FALSE(bearer_token_matches(nullptr, token));
    // With no token configured, an empty credential must not count as a match.
    EXPECT_FALSE(bearer_token_matches("Bearer ", ""));
}

// The head is filled by position: method, path, Host, Origin, Authorization and Content-Length,
// with null for a header that is absent. A status of 0 means the request goes to the named route,
// and the answer's status is then not compared.
struct RouteCase {
    RequestHead head;
    unsigned status;  // 0: handed on (the route below)
    Route route;
};

TEST(ServiceRoutes, ChecksComeFirstThenPathThenMethodThenSize)
{
    AccessRules open;
    open.allowed_origins = {"http://allowed.example"};
    // The copy is made after the origin is set, so the two rule sets differ only in the token.
    AccessRules guarded = open;
    guarded.token = "0123456789abcdef";
    const char* good = "Bearer 0123456789abcdef";
    const auto now = Route::answer_now;
    const struct {
        // A reference, so the rule sets must outlive the table; both are locals declared ahead of
        // it.
        const AccessRules& rules;
        RouteCase c;
    } cases[] = {
        {open, {{"POST", "/v1/request", "localhost", nullptr, nullptr, "5"}, 0, Route::carry_out_request}},
        {open, {{"GET", "/v1/units", "localhost", nullptr, nullptr, nullptr}, 0, Route::list_units}},
        {open, {{"HEAD", "/v1/units", "localhost", nullptr, nullptr, nullptr}, 0, Route::list_units}},
        {open, {{"GET", "/healthz", "localhost", nullptr, nullptr, nullptr}, 200, now}},
        {open, {{"GET", "/metrics", "localhost", nullptr, nullptr, nullptr}, 200, now}},
        {open, {{"GET", "/v1/request", "localhost", nullptr, nullptr, nullptr}, 405, now}},
        {open, {{"PUT", "/healthz", "localhost", nullptr, nullptr, nullptr}, 405, now}},
        {open, {{"GET", "/v1/request/", "localhost", nullptr, nullptr, nullptr}, 404, now}},
        {open, {{"POST", "/v1/request", "localhost", nullptr, nullptr, "1025"}, 413, now}},
        {open, {{"POST", "/v1/request", "localhost", nullptr, nullptr, "1024"}, 0, Route::carry_out_request}},
        // A rebinding page is refused before it learns whether the path exists.
        {open, {{"GET", "/nowhere", "attacker.example", nullptr, nullptr, nullptr}, 421, now}},
        {open, {{"POST", "/v1/request", "localhost", "http://attacker.example", nullptr, "5"}, 403, now}},
        {open, {{"POST", "/v1/request", "localhost", "http://allowed.example", nullptr, "5"}, 0, Route::carry_out_request}},
        {open, {{"OPTIONS", "/v1/request", "localhost", "http://allowed.example", nullptr, nullptr}, 204, now}},
        // With a token: any Host, but the token everywhere, and before the path.
        {guarded, {{"GET", "/nowhere", "lights.example.org", nullptr, nullptr, nullptr}, 401, now}},
        {guarded, {{"GET", "/metrics", "lights.example.org", nullptr, "Bearer wrong", nullptr}, 401, now}},
        {guarded, {{"GET", "/metrics", "lights.example.org", nullptr, good, nullptr}, 200, now}},
        // Health tells nothing and needs no token.
        {guarded, {{"GET", "/healthz", "lights.example.org", nullptr, nullptr, nullptr}, 200, now}},
        {guarded, {{"GET", "/healthz", "lights.example.org", "http://attacker.example", nullptr, nullptr}, 403, now}},
        {guarded, {{"POST", "/v1/request", "lights.example.org", nullptr, good, "5"}, 0, Route::carry_out_request}},
        {guarded, {{"POST", "/v1/request", "x", "http://attacker.example", good, "5"}, 403, now}},
        // A preflight carries no token; it only learns the methods.
        {guarded, {{"OPTIONS", "/v1/request", "x", "http://allowed.example", nullptr, nullptr}, 204, now}},
    };
    // The rows fix the order of the checks by breaking two rules at once. An unknown path with a
    // foreign Host gets 421 and not 404, and an unknown path without the token gets 401. The size
    // limit includes 1024, so only 1025 is answered with 413.
    for (const auto& entry : cases) {
        const RouteCase& c = entry.c;
        SCOPED_TRACE(std::string(c.head.method) + " " + c.head.path + " Host " + c.head.host);
        const Decision decision = decide_route(c.head, entry.rules);
        EXPECT_EQ(decision.route, c.route);
        if (c.status != 0) {
            EXPECT_EQ(decision.answer.status, c.status);
        }
        if (decision.answer.status == 405) {
            ASSERT_NE(decision.answer.allow, nullptr);
            // A 405 has to list the methods that path does take: POST for requests, GET and HEAD
            // for the others, and OPTIONS for both.
            EXPECT_EQ(std::string(decision.answer.allow), std::string(c.head.path) == "/v1/request" ? "POST, OPTIONS" : "GET, HEAD, OPTIONS");
        }
        // Compares both ways, so asking for a token with any other status fails as well as a 401
        // that does not ask.
        EXPECT_EQ(decision.answer.ask_for_token, decision.answer.status == 401);
        // A 204 has no body and the metrics are not JSON, so those two answers are left out.
        if (decision.route == now && decision.answer.status != 204 && std::string(c.head.path) != "/metrics") {
            EXPECT_TRUE(is_valid_json(decision.answer.body)) << decision.answer.body;
        }
    }
}

// What a browser says of where a request comes from, and a body framed two
// ways (a request could hide behind it): refused before any path is looked at.
TEST(ServiceRoutes, PagesOfOtherSitesAndBodiesFramedTwoWaysAreRefused)
{
    // No token is set and the Host is localhost throughout, so a refusal can come only from the
    // columns of the table.
    AccessRules rules;
    rules.allowed_origins = {"https://status.example.org"};
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        const char* origin;
        const char* fetch_site;
        const char* version;
        unsigned lengths;           // Content-Length headers
        const char* coding;         // Transfer-Encoding
        unsigned status;            // 0: handed on
        bool closes;
    };
    // Same-site is refused like cross-site, but an Origin on the allowed list overrides either.
    // Framing is judged before anything else: the row with two lengths also has a foreign Origin
    // and an unknown path, and still gets 400. A coding that is not taken gets 501 instead. Header
    // values such as Cross-Site and Chunked match in any case.
    const Case cases[] = {
        {"no-cors GET from another site", "GET", "/v1/units", nullptr, "cross-site", "HTTP/1.1", 0, nullptr, 403, false},
        {"from a sibling site", "GET", "/healthz", nullptr, "same-site", "HTTP/1.1", 0, nullptr, 403, false},
        {"another site, unknown path", "GET", "/nowhere", nullptr, "Cross-Site", "HTTP/1.1", 0, nullptr, 403, false},
        {"another site, allowed Origin", "GET", "/v1/units", "https://status.example.org", "cross-site", "HTTP/1.1", 0,
         nullptr, 0, false},
        {"the page's own origin", "GET", "/v1/units", nullptr, "same-origin", "HTTP/1.1", 0, nullptr, 0, false},
        {"typed by the user", "GET", "/v1/units", nullptr, "none", "HTTP/1.1", 0, nullptr, 0, false},
        {"two Content-Length", "POST", "/v1/request", nullptr, nullptr, "HTTP/1.1", 2, nullptr, 400, true},
        {"chunked and Content-Length", "POST", "/v1/request", nullptr, nullptr, "HTTP/1.1", 1, "chunked", 400, true},
        {"chunked on HTTP/1.0", "POST", "/v1/request", nullptr, nullptr, "HTTP/1.0", 0, "chunked", 400, true},
        {"a coding not taken", "POST", "/v1/request", nullptr, nullptr, "HTTP/1.1", 0, "gzip, chunked", 501, true},
        {"framing checked first", "GET", "/nowhere", "http://attacker.example", nullptr, "HTTP/1.1", 2, nullptr, 400, true},
        {"chunked alone", "POST", "/v1/request", nullptr, nullptr, "HTTP/1.1", 0, "Chunked", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Content-Length gets a value only when the row counts at least one such header, so that
        // the text and the count agree. The remaining fields have no place among the first six and
        // are set by name.
        RequestHead head{c.method, c.path, "localhost", c.origin, nullptr, c.lengths > 0 ? "5" : nullptr};
        head.sec_fetch_site = c.fetch_site;
        head.version = c.version;
        head.content_length_headers = c.lengths;
        head.transfer_encoding = c.coding;
        const Decision decision = decide_route(head, rules);
        if (c.status == 0) {
            EXPECT_NE(decision.route, Route::answer_now);
        } else {
            EXPECT_EQ(decision.route, Route::answer_now);
            EXPECT_EQ(decision.answer.status, c.status);
            EXPECT_TRUE(is_valid_json(decision.answer.body)) << decision.answer.body;
        }
        // After an ambiguous body nobody can tell where the next request would begin, so those
        // answers must close the connection. The refusals for site or origin leave it open.
        EXPECT_EQ(decision.answer.close_connection, c.closes);
    }
}

// A public page asks before it reaches a private address: the allowed Origin
// is told yes, any other is refused before.
TEST(ServiceRoutes, PrivateNetworkPreflightIsAllowedForAnAllowedOriginOnly)
{
    AccessRules rules;
    rules.allowed_origins = {"https://status.example.org"};
    RequestHead head{"OPTIONS", "/v1/request", "localhost", "https://status.example.org", nullptr, nullptr};
    // The allowed Origin carries this preflight past the cross-site check; otherwise the answer
    // would be a 403 before the private-network header mattered.
    head.sec_fetch_site = "cross-site";
    // Without the request header the permission stays off, so an ordinary preflight is not told
    // about private networks.
    EXPECT_FALSE(decide_route(head, rules).answer.allow_private_network);
    head.request_private_network = "true";
    Decision decision = decide_route(head, rules);
    EXPECT_EQ(decision.answer.status, 204u);
    EXPECT_TRUE(decision.answer.allow_private_network);
    // The request header is still set, so only the Origin has changed: the refusal has to drop the
    // permission as well.
    head.origin = "https://elsewhere.example";
    decision = decide_route(head, rules);
    EXPECT_EQ(decision.answer.status, 403u);
    EXPECT_FALSE(decision.answer.allow_private_network);
}

// Lines a client can cause: the first of each kind per interval, then one
// count when the interval ends; kinds apart from each other.
TEST(ServiceLog, RepeatedLinesAreSaidOncePerIntervalWithACount)
{
    // Time is passed in as a number, so the test needs no waiting. The interval is 10, and the 999
    // repeats are spaced 0.005 apart, the last at 4.995, well inside the interval that began at 0.
    RepeatedLines lines(10);
    EXPECT_TRUE(lines.take("401", 0));
    for (int i = 1; i <= 999; ++i) EXPECT_FALSE(lines.take("401", i * 0.005));
    EXPECT_TRUE(lines.take("403", 1));
    // At 9.9 the interval of 401 is still running, so its 999 held-back lines are not reported
    // yet.
    EXPECT_TRUE(lines.ended(9.9, false).empty());
    const std::vector<RepeatedLines::HeldBack> ended = lines.ended(10.5, false);
    ASSERT_EQ(ended.size(), 1u);  // 403 held nothing back
    EXPECT_EQ(ended[0].kind, "401");
    EXPECT_EQ(ended[0].count, 999u);
    EXPECT_TRUE(lines.take("401", 10.6));  // a new interval
    EXPECT_FALSE(lines.take("401", 10.7));
    EXPECT_TRUE(lines.take("404", 11));
    // The second argument ends every interval early: 401 began again at 10.6, yet its one
    // held-back line is reported at 11.
    const std::vector<RepeatedLines::HeldBack> at_stop = lines.ended(11, true);
    ASSERT_EQ(at_stop.size(), 1u);
    EXPECT_EQ(at_stop[0].count, 1u);
    EXPECT_TRUE(lines.take("401", 11.1));  // the stop starts every kind afresh
}

// The network's text strictly, so that it forges no line and passes for no
// name of the operator's; the operator's names as they are, only what would
// break the line (or is no text) escaped.
TEST(ServiceLog, OperatorsNamesAreShownAsTheyAreAndTheNetworksStrictly)
{
    // Strict text escapes the backslash itself as \x5c, so a client cannot send something that
    // looks like an escape the log wrote. It also writes every non-ASCII byte as \xNN. The other
    // form keeps backslashes and readable UTF-8 but escapes control characters, including the
    // two-byte one at c2 85, while the no-break space at c2 a0 stays.
    const struct {
        std::string text;
        const char* as_given;
        const char* strict;
    } cases[] = {
        {"C:\\ProgramData\\pelvan-serve", "C:\\ProgramData\\pelvan-serve", "C:\\x5cProgramData\\x5cpelvan-serve"},
        {"C:\\경광등", "C:\\경광등", "C:\\x5c\\xea\\xb2\\xbd\\xea\\xb4\\x91\\xeb\\x93\\xb1"},
        {"/srv/🚨", "/srv/🚨", "/srv/\\xf0\\x9f\\x9a\\xa8"},
        {"a\nb\r\t\x7f\x1b[1m", "a\\x0ab\\x0d\\x09\\x7f\\x1b[1m", "a\\x0ab\\x0d\\x09\\x7f\\x1b[1m"},
        {"c1 \xc2\x85 nbsp \xc2\xa0", "c1 \\xc2\\x85 nbsp \xc2\xa0", "c1 \\xc2\\x85 nbsp \\xc2\\xa0"},
        // Not UTF-8: a stray byte, a sequence cut short, the long form of
        // "/", a surrogate, past U+10FFFF.
        {"\xff \xea\xb2 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80",
         "\\xff \\xea\\xb2 \\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80",
         "\\xff \\xea\\xb2 \\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},
        {"\xea\xb2", "\\xea\\xb2", "\\xea\\xb2"},  // cut short at the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(log_as_given(c.text), c.as_given) << c.text;
        EXPECT_EQ(log_safe(c.text), c.strict) << c.text;
    }
    // A client's text is cut; the operator's is not.
    const std::string long_path = "/" + std::string(299, 'x');
    // The path is 300 characters long. The strict form keeps the first 200, which are the slash
    // and 199 x's, and marks the cut with three dots.
    EXPECT_EQ(log_safe(long_path), long_path.substr(0, 200) + "...");
    EXPECT_EQ(log_as_given(long_path), long_path);
}

TEST(ServiceOptions, ListenAddressesAreLiterals)
{
    // Port 0 is accepted and 65535 is the highest. The port must be plain digits, so +80 and an
    // empty port fail. Brackets are required around IPv6 and refused around IPv4. The wildcard
    // addresses parse but do not count as loopback.
    const struct {
        const char* text;
        bool ok;
        bool loopback;
        const char* shown;
    } cases[] = {
        {"127.0.0.1:8261", true, true, "127.0.0.1:8261"},   {"0.0.0.0:80", true, false, "0.0.0.0:80"},
        {"[::1]:8261", true, true, "[::1]:8261"},           {"[::]:0", true, false, "[::]:0"},
        {"[fe80::1]:65535", true, false, "[fe80::1]:65535"}, {"127.0.0.1:65536", false, false, ""},
        {"127.0.0.1", false, false, ""},                    {"127.0.0.1:", false, false, ""},
        {"127.0.0.1:+80", false, false, ""},                {"::1:8261", false, false, ""},
        {"[127.0.0.1]:80", false, false, ""},               {"localhost:80", false, false, ""},
        {"[::1]8261", false, false, ""},                    {"", false, false, ""},
    };
    for (const auto& c : cases) {
        ListenAddress listen;
        std::string error;
        EXPECT_EQ(parse_listen_address(c.text, listen, error), c.ok) << c.text << ": " << error;
        // A refused text leaves nothing worth comparing in listen, so the remaining checks are
        // skipped.
        if (!c.ok) continue;
        EXPECT_EQ(listen.loopback, c.loopback) << c.text;
        EXPECT_EQ(address_text(reinterpret_cast<const sockaddr*>(&listen.address)), c.shown);
    }
}

TEST(ServiceOptions, CommandLineTakesRepeatsAndBothValueForms)
{
    // Both spellings of a value, in the next word and after an equals sign, are mixed for the same
    // option, so repeats must add up whichever form they use.
    std::vector<std::string> words{"pelvan-serve", "--listen", "127.0.0.1:1", "--listen=[::1]:2", "--token-file", "/t",
                                   "--allow-origin", "http://a.example:8080/", "--allow-origin=https://b.example"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    ServeOptions options;
    std::string error;
    ASSERT_TRUE(parse_serve_options(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_EQ(options.listen.size(), 2u);
    EXPECT_EQ(options.token_file, "/t");
    EXPECT_EQ(options.allowed_origins, (std::vector<std::string>{"http://a.example:8080", "https://b.example"}));

    // Each list breaks one rule: a missing value, a value for an option that takes none, an origin
    // without a scheme, an origin without a host, a word that is no option, and an empty file
    // name.
    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
             {"pelvan-serve", "--listen"}, {"pelvan-serve", "--help=yes"}, {"pelvan-serve", "--allow-origin", "a.example"},
             {"pelvan-serve", "--allow-origin", "http://"}, {"pelvan-serve", "0x261"}, {"pelvan-serve", "--token-file="}}) {
        std::vector<char*> bad_argv;
        for (std::string& word : bad) bad_argv.push_back(&word[0]);
        ServeOptions ignored;
        EXPECT_FALSE(parse_serve_options(static_cast<int>(bad_argv.size()), bad_argv.data(), ignored, error)) << bad.back();
        EXPECT_FALSE(error.empty());
    }
}

// --state-directory must be absolute (systemd starts the service in /), and
// at install each file or folder is named against the current folder.
TEST(ServiceOptions, FolderNamesAreAbsoluteAndInstallNamesThemFromHere)
{
    // A Windows path is refused as well, because here a folder is absolute only if it starts with
    // a slash.
    const struct {
        const char* folder;
        bool ok;
    } folders[] = {{"/var/lib/pelvan-serve", true}, {"/", true}, {"state", false}, {"./state", false}, {"", false},
                   {"C:\\pelvan\\state", false}};
    for (const auto& c : folders) {
        std::vector<std::string> words{"pelvan-serve", "--state-directory", c.folder};
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(&word[0]);
        ServeOptions options;
        std::string error;
        // The count is always 3: the program name, the option and the folder. An empty folder name
        // is still passed as a word of its own.
        EXPECT_EQ(parse_serve_options(3, argv.data(), options, error), c.ok) << c.folder;
        if (!c.ok) {
            EXPECT_EQ(error, "--state-directory needs an absolute folder name");
        }
    }

    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    const std::string cwd = here;
    // Mixes relative and absolute names with words that are no file names, in both spellings of a
    // value, to show that only relative names change.
    std::vector<std::string> words{"pelvan-serve", "--token-file", "token", "--config=etc/pelvan.toml",
                                   "--listen",     "127.0.0.1:1",  "--mqtt-ca", "/ca.pem",
                                   "--mqtt-password-file", "../secret", "--state-directory", "/s", "--help"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    std::vector<std::string> installed;
    std::string error;
    ASSERT_TRUE(command_line_for_install(static_cast<int>(argv.size()), argv.data(), installed, error)) << error;
    // The current folder is put in front without resolving anything, so ../secret keeps its dots.
    // The form with an equals sign comes out as two words, the order is kept, and an address, a
    // full path or a flag passes unchanged.
    EXPECT_EQ(installed, (std::vector<std::string>{"--token-file", cwd + "/token", "--config", cwd + "/etc/pelvan.toml",
                                                   "--listen", "127.0.0.1:1", "--mqtt-ca", "/ca.pem",
                                                   "--mqtt-password-file", cwd + "/../secret", "--state-directory",
                                                   "/s", "--help"}));
}

// Socket activation: the sockets count only when LISTEN_PID names this very
// process; the variables are gone afterwards either way.
TEST(ServicePassedSockets, CountOnlyForThisProcessAndAreTakenOnce)
{
    // The strings live in named variables because the table below keeps only pointers to their
    // characters. The next process number is certain not to be this process's own.
    const std::string self = std::to_string(getpid()), other = std::to_string(getpid() + 1);
    struct Case {
        const char *pid, *count;
        int passed;
    } cases[] = {
        {nullptr, nullptr, 0}, {self.c_str(), "2", 2},      {other.c_str(), "2", 0}, {self.c_str(), nullptr, 0},
        {self.c_str(), "0", 0}, {self.c_str(), "two", -1}, {self.c_str(), "-1", -1}, {"x", "2", 0},
    };
    for (const Case& c : cases) {
        // Both variables are set or removed in each round, because a call removes them and a
        // leftover from the row before would change the case.
        if (c.pid) setenv("LISTEN_PID", c.pid, 1); else unsetenv("LISTEN_PID");
        if (c.count) setenv("LISTEN_FDS", c.count, 1); else unsetenv("LISTEN_FDS");
        setenv("LISTEN_FDNAMES", "http", 1);
        int passed = 0;
        std::string error;
        EXPECT_EQ(take_passed_sockets(passed, error), c.passed >= 0) << (c.pid ? c.pid : "-") << " " << (c.count ? c.count : "-");
        // A failed call must still leave the number at 0, so a caller that reads it finds no
        // sockets to use.
        EXPECT_EQ(passed, c.passed < 0 ? 0 : c.passed);
        EXPECT_EQ(error.empty(), c.passed >= 0) << error;
        // The variables have to be gone after failures too; otherwise a child process would
        // inherit them.
        EXPECT_EQ(getenv("LISTEN_PID"), nullptr);
        EXPECT_EQ(getenv("LISTEN_FDS"), nullptr);
        EXPECT_EQ(getenv("LISTEN_FDNAMES"), nullptr);
    }
}

TEST(ServiceTokenFile, OnlyItsOwnerMayReadItAndTheTokenIsPrintable)
{
    char folder_template[] = "/tmp/pelvan-token-XXXXXX";
    const std::string folder = mkdtemp(folder_template);
    const std::string path = folder + "/token";
    // A token needs at least 16 characters: the row with 15 fails although its mode is right. One
    // line ending, \n or \r\n, is dropped, while a blank inside or a second line is refused. Any
    // permission for the group or others is refused, even write without read as in 0620.
    const struct {
        std::string content;
        unsigned mode;
        bool ok;
        const char* token;
    } cases[] = {
        {"0123456789abcdef\n", 0600, true, "0123456789abcdef"},
        {"0123456789abcdef\r\n", 0400, true, "0123456789abcdef"},
        {"0123456789abcdef", 0640, false, ""},
        {"0123456789abcdef", 0604, false, ""},
        {"0123456789abcdef", 0620, false, ""},
        {"0123456789abcde\n", 0600, false, ""},
        {"01234567 89abcdef", 0600, false, ""},
        {"0123456789abcdef\n\n0123", 0600, false, ""},
        {"", 0600, false, ""},
    };
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        // The mode is set explicitly because a newly created file gets its permissions from the
        // process's umask.
        chmod(path.c_str(), c.mode);
        std::string token, error;
        EXPECT_EQ(read_token_file(path, token, error), c.ok) << c.content << " " << error;
        // A refusal must hand back an empty token, even where the content itself would have been
        // acceptable and only the mode was wrong.
        EXPECT_EQ(token, c.token);
        if (!c.ok) {
            // Error texts may end up in a log, so a refused token must not be quoted in them.
            EXPECT_EQ(error.find("0123456789abcdef"), std::string::npos) << "the token shows in: " << error;
        }
    }
    std::string token, error;
    // A folder can often be opened for reading like a file, so it is tried separately; a name that
    // no longer exists follows.
    EXPECT_FALSE(read_token_file(folder, token, error));  // a directory
    unlink(path.c_str());
    EXPECT_FALSE(read_token_file(path, token, error));
    rmdir(folder.c_str());
}

// Gives each test a cleared HID script, and counts writes by the lines of the script's log that
// begin with "write ". The count shows whether a request was retried or never reached a device,
// which the result alone does not tell.
class ServiceRequest : public testing::Test {
protected:
    void SetUp() override { reset_scripted_hid(); }
    RequestOutcome carry_out(const std::string& tail) { return carry_out_tail(tail.data(), tail.size()); }
    int writes() const
    {
        int count = 0;
        for (const std::string& line : scripted_hid.log) count += line.compare(0, 6, "write ") == 0;
        return count;
    }
};

// The product number at the end of the path is the unit's address in hex, which is how 0x261 finds
// this interface.
const char kUnit261[] = "/dev/hidraw0#vid_10f7&pid_0261";

// What the answer says is what the request core reports; these are the
// cases where telling the results apart could go wrong.
TEST_F(ServiceRequest, WrittenIsWhatReachedTheUnit)
{
    // write_results scripts the first writes in order, and later ones succeed: one false makes an
    // output succeed on its second write, and two make it fail. A reset is written once only, so
    // one false is enough. 0x361 shares its low byte, and so its slot, with 0x261, but must end as
    // no_frames without writing to that unit.
    const struct {
        const char* name;
        std::vector<ScriptedInterface> interfaces;
        std::vector<bool> write_results;
        const char* tail;
        RequestResult result;
        int writes;
    } cases[] = {
        {"reset", {{kUnit261}}, {}, "0x261", RequestResult::written, 1},
        {"output", {{kUnit261}}, {}, "/0X261,55,1,2", RequestResult::written, 1},
        {"output_retried", {{kUnit261}}, {false}, "0x261,55,1,2", RequestResult::written, 2},
        {"output_failing_twice", {{kUnit261}}, {false, false}, "0x261,55,1,2", RequestResult::write_failed, 2},
        {"reset_failing", {{kUnit261}}, {false}, "0x261", RequestResult::write_failed, 1},
        {"no_unit", {{"/dev/hidraw0#vid_10f7&pid_0262"}}, {}, "0x261,1,2", RequestResult::no_unit, 0},
        {"unit_does_not_open", {{kUnit261, false}}, {}, "0x261,1,2", RequestResult::no_unit, 0},
        {"same_slot_above_the_range", {{kUnit261}}, {}, "0x361,1,2", RequestResult::no_frames, 0},
        {"output_only_address", {{"/dev/hidraw0#vid_10f7&pid_026a"}}, {}, "0x26a,1,2", RequestResult::written, 1},
        {"reset_outside_its_range", {{"/dev/hidraw0#vid_10f7&pid_026a"}}, {}, "0x26a", RequestResult::unusable, 0},
        {"blanks_ahead", {{kUnit261}}, {}, "\t\n 0x261", RequestResult::written, 1},
        {"nul_byte", {{kUnit261}}, {}, "0x261\0", RequestResult::unusable, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp ran only once for the whole table, so each row clears the script and the log
        // again; otherwise writes() would add up over the rows.
        reset_scripted_hid();
        scripted_hid.interfaces = c.interfaces;
        scripted_hid.write_results = c.write_results;
        // A table entry is a plain C string that would end at the zero byte, so this row's tail is
        // rebuilt with its length of 6. The byte behind 0x261 must make the request unusable, not
        // be taken for the end of the text.
        const std::string tail = std::string(c.name) == "nul_byte" ? std::string("0x261\0", 6) : c.tail;
        const RequestOutcome outcome = carry_out(tail);
        EXPECT_EQ(outcome.result, c.result) << outcome.reason;
        EXPECT_EQ(outcome.written, c.result == RequestResult::written);
        EXPECT_EQ(outcome.recognised, c.result != RequestResult::unusable);
        EXPECT_EQ(writes(), c.writes);
    }
}

// The unit is pulled out while open: the write fails, and with no HID
// interface left the lookup leaves the failed handle in the slot. The unit
// is absent, not failing; plugged in again, it is written.
TEST_F(ServiceRequest, UnitGoneWithNoInterfaceLeftIsAbsent)
{
    scripted_hid.interfaces = {{kUnit261}};
    EXPECT_EQ(carry_out("0x261").result, RequestResult::written);
    scripted_hid.interfaces.clear();
    // The scripted failure is the write to the handle opened by the first request. With no
    // interface left to find, the result has to be no_unit and not write_failed.
    scripted_hid.write_results = {false};
    EXPECT_EQ(carry_out("0x261,1,2").result, RequestResult::no_unit);
    EXPECT_EQ(carry_out("0x261").result, RequestResult::no_unit);
    scripted_hid.interfaces = {{kUnit261}};
    EXPECT_EQ(carry_out("0x261").result, RequestResult::written);
    // One open slot shows that the new handle took the place of the failed one and did not go into
    // a second slot.
    EXPECT_EQ(count_open_slots(), 1u);
}

// The queue sends each request to the worker of the slot the reader finds
// in it: a wrong reading would put one unit's requests on two workers, out
// of order and closer than the pause.
TEST_F(ServiceRequest, RoutesByTheAddressTheReaderFinds)
{
    // Saturated and negative addresses are kept as the reader finds them, and -1 marks a tail that
    // is no request. Blanks may stand before the slash as well as after it. The slot is the low
    // byte: -0x9f is ffffff61 in 32 bits, so it shares slot 0x61 with 0x261 and 0x361.
    const struct {
        std::string tail;
        std::int32_t address;
    } cases[] = {
        {"0x261", 0x261},
        {" \t/0X28F,1,2", 0x28f},
        {"/ +261,1,2", 0x261},
        {"-0x9f,1,2", -0x9f},                  // slot 0x61, as 0x261
        {"0x361,1,2", 0x361},                  // slot 0x61 too, though it takes no frames
        {"fffffffff,1,2", INT32_MAX},          // saturated
        {"0x270", -1},                         // no reset address: no request
        {"0x261,1", -1},
        {"", -1},
        {std::string("0x261\0", 6), -1},
        {"0x261,1,2," + std::string(95, '0'), -1},  // too long
    };
    for (const auto& c : cases) EXPECT_EQ(address_of_tail(c.tail.data(), c.tail.size()), c.address) << c.tail;
    // The length 9 is that of the text without its terminator. The two addresses differ, but they
    // must be handled by the same worker.
    EXPECT_EQ(slot_of(address_of_tail("-0x9f,1,2", 9)), slot_of(0x261));
    EXPECT_EQ(scripted_hid.log.size(), 0u);  // reading touches no device
}

TEST_F(ServiceRequest, UnusableRequestsSayWhatIsWrong)
{
    const struct {
        std::string tail;
        const char* reason;
    } cases[] = {
        {"", "the request is empty"},
        {"/", "the request is empty"},
        {"0x270", "the request is neither a reset (ADDRESS alone: 0x261-0x269, 0x281-0x289) nor an output "
                  "(ADDRESS,A,B[,C[,D[,E]]])"},
        {"hello", "the request is neither a reset (ADDRESS alone: 0x261-0x269, 0x281-0x289) nor an output "
                  "(ADDRESS,A,B[,C[,D[,E]]])"},
        {"0x261,1", "an output request needs at least ADDRESS,A,B"},
        {"0x261,1,2," + std::string(95, '0'), "the request is longer than 99 bytes"},
    };
    // The unit is present and would accept writes, so a count of 0 at the end comes from the
    // refusals and not from a missing device.
    scripted_hid.interfaces = {{kUnit261}};
    for (const auto& c : cases) {
        const RequestOutcome outcome = carry_out(c.tail);
        EXPECT_EQ(outcome.result, RequestResult::unusable) << c.tail;
        // The reason is compared as text, because it is shown to the person who sent the request.
        EXPECT_STREQ(outcome.reason, c.reason) << c.tail;
    }
    EXPECT_EQ(writes(), 0);
}

}  // namespace

namespace {

// Neither vector has a lock. The test therefore uses a single unit, and reads them only after
// stop_request_worker has returned.
struct Completions {
    std::vector<RequestResult> results;  // in completion order (the worker's only)
    std::vector<void*> contexts;
};

// The context is the address of a one-element array whose entry points to the shared Completions.
// That address is different for each request, so storing it records which request finished.
void on_done(void* context, const RequestOutcome& outcome)
{
    auto* completions = static_cast<Completions*>(static_cast<void**>(context)[0]);
    completions->results.push_back(outcome.result);
    completions->contexts.push_back(context);
}

// What a front relies on: a full queue refuses at once, and every queued
// request is completed exactly once and in order, a stop included: a front
// may have told its sender that the request was taken.
TEST(ServiceQueue, CompletesEveryQueuedRequestOnceInOrderEvenAtStop)
{
    reset_scripted_hid();
    scripted_hid.interfaces = {{"/dev/hidraw0#vid_10f7&pid_0261"}};
    Completions completions;
    // One array per request, which must stay alive until the stop has completed them all.
    void* contexts[kQueueCapacity][1];
    for (auto& context : contexts) context[0] = &completions;

    // The worker is not running yet: the queue fills.
    for (unsigned i = 0; i < kQueueCapacity; ++i)
        EXPECT_EQ(submit_request("0x261", 5, on_done, contexts[i]), SubmitStatus::kQueued);
    // A refused request must never reach its callback: on_done would read through this null
    // context.
    EXPECT_EQ(submit_request("0x261", 5, on_done, nullptr), SubmitStatus::kQueueFull);
    EXPECT_EQ(submit_request("-0x9f,1,2", 9, on_done, nullptr), SubmitStatus::kQueueFull);  // the same slot

    start_request_worker();
    // The stop follows the start at once, so most requests may still be waiting. It must finish
    // them all before it returns, and not drop them.
    stop_request_worker();
    // After the stop a new request is turned away with a status of its own, so a sender can tell a
    // shutdown from a full queue.
    EXPECT_EQ(submit_request("0x261", 5, on_done, nullptr), SubmitStatus::kStopping);

    ASSERT_EQ(completions.results.size(), kQueueCapacity);
    for (unsigned i = 0; i < kQueueCapacity; ++i) {
        EXPECT_EQ(completions.contexts[i], contexts[i]) << i;  // in order of submission
        EXPECT_EQ(completions.results[i], RequestResult::written) << i;
    }
}

// Atomic because requests for different slots may complete on different worker threads at the same
// time.
std::atomic<int> completed{0};
void on_counted(void*, const RequestOutcome&) { ++completed; }

// Each unit's queue is bounded, and all of them together: a full unit
// refuses alone until the whole is full; a waiting submitter gets the first
// free place of its unit once the workers run.
TEST(ServiceQueue, BoundsEachUnitAndAllTogetherAndWaitsForRoom)
{
    reset_scripted_hid();
    scripted_hid.interfaces = {{"/dev/hidraw0#vid_10f7&pid_0261"}};
    // Uses ASSERT because a refusal here would make the counts below meaningless.
    for (unsigned i = 0; i < kQueueCapacity; ++i) ASSERT_EQ(submit_request("0x261", 5, on_counted, nullptr), SubmitStatus::kQueued);
    // Blank, slash and capital X do not hide the unit: the text still leads to the full queue of
    // slot 0x61. The next line shows that another unit still has room.
    EXPECT_EQ(submit_request(" /0X261,1,2", 11, on_counted, nullptr), SubmitStatus::kQueueFull);
    EXPECT_EQ(submit_request("0x262,1,2", 9, on_counted, nullptr), SubmitStatus::kQueued);
    // A listing takes up one place in the total but none in a unit's queue.
    EXPECT_EQ(submit_unit_listing([](void*, UnitListing&) {}, nullptr), SubmitStatus::kQueued);
    unsigned queued = kQueueCapacity + 2;
    // Outputs to addresses that take no frames, a queue of their own for
    // each slot (but 0x61 and 0x62), until all queues together are full.
    for (unsigned slot = 0; queued < kTotalCapacity; ++slot) {
        // These two slots already hold requests, so filling them again would meet their limit too
        // early and fail the ASSERT below.
        if (slot == 0x61 || slot == 0x62) continue;
        char text[16];
        std::snprintf(text, sizeof text, "0x3%02x,1,2", slot);
        // The inner loop watches the total as well, so the last slot may be filled only in part
        // and the count ends exactly at kTotalCapacity.
        for (unsigned i = 0; i < kQueueCapacity && queued < kTotalCapacity; ++i, ++queued)
            ASSERT_EQ(submit_request(text, std::strlen(text), on_counted, nullptr), SubmitStatus::kQueued) << text;
    }
    EXPECT_EQ(submit_request("0x28f,1,2", 9, on_counted, nullptr), SubmitStatus::kQueueFull);
    // The total limit applies to listings too, not only to requests.
    EXPECT_EQ(submit_unit_listing([](void*, UnitListing&) {}, nullptr), SubmitStatus::kQueueFull);

    SubmitStatus waited = SubmitStatus::kQueueFull;
    // The thread may reach the queue before or after the workers start. In both cases it must end
    // up queued, so the test does not depend on timing.
    std::thread waiting([&] { waited = submit_request_waiting("0x261", 5, on_counted, nullptr); });
    start_request_worker();
    // Joining before the stop matters: a submitter still waiting when the stop begins could be
    // turned away as stopping, and both the status and the count would be wrong.
    waiting.join();
    EXPECT_EQ(waited, SubmitStatus::kQueued);
    stop_request_worker();
    // One of the kTotalCapacity places went to the listing, which leaves one request less than the
    // total; the waiting submitter's request makes up the difference.
    EXPECT_EQ(completed.load(), static_cast<int>(kTotalCapacity));  // the listing is the one not counted
    EXPECT_EQ(submit_request_waiting("0x261", 5, on_counted, nullptr), SubmitStatus::kStopping);
}

}  // namespace
