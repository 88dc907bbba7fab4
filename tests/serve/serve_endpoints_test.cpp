// The other paths and every refusal, end to end with curl: units, health,
// metrics, unknown paths and methods, sizes, token, Origin and Host.
#include <gtest/gtest.h>

#include <unistd.h>

#include "serve_support.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The listing shows pelvan-list's facts in lookup order; paths hold '#' and
// '&', and the answer stays valid JSON. The listing writes nothing.
TEST(Serve, UnitsListsEveryUnitWithItsFacts)
{
    HidrawTestbed testbed;
    // Another vendor's interface takes hidraw0 and must not be listed, so the expected paths begin
    // at hidraw1.
    testbed.add_interface(kOtherVendor, 0x0261);
    testbed.add_interface(kVendor, 0x0261);
    testbed.add_interface(kVendor, 0x0261);   // the same address again: requests reach the first
    testbed.add_interface(kVendor, 0x0270);   // addressable, takes no frames
    const int broken = testbed.add_interface(kVendor, 0x0262);
    // The unit stays in the listing: its node cannot be opened, which "why_not" explains, but what
    // it takes is still told.
    testbed.break_node(broken, NodeFault::dangling);
    testbed.add_interface(kVendor, 0x1234);   // no address
    Service service;
    ASSERT_TRUE(service.started()) << service.log();

    const Reply reply = curl({service.url("/v1/units")});
    ASSERT_EQ(reply.status, 200);
    EXPECT_TRUE(is_json(reply.body)) << reply.body;
    // Compared byte for byte, so the order of units and fields counts as well. Units stand in the
    // order they were added, not by address: 0x270 comes before 0x262. Of the two units at 0x261
    // only the first has "reached" true.
    const std::string expected =
        "{\"units\":[\n"
        "{\"address\":\"0x261\",\"path\":\"/dev/hidraw1#vid_10f7&pid_0261\",\"opens_for_writing\":true,\"why_not\":null,"
        "\"takes_reset\":true,\"takes_output\":true,\"reached\":true,\"signal\":null,\"scene\":null},\n"
        "{\"address\":\"0x261\",\"path\":\"/dev/hidraw2#vid_10f7&pid_0261\",\"opens_for_writing\":true,\"why_not\":null,"
        "\"takes_reset\":true,\"takes_output\":true,\"reached\":false,\"signal\":null,\"scene\":null},\n"
        "{\"address\":\"0x270\",\"path\":\"/dev/hidraw3#vid_10f7&pid_0270\",\"opens_for_writing\":true,\"why_not\":null,"
        "\"takes_reset\":false,\"takes_output\":false,\"reached\":false,\"signal\":null,\"scene\":null},\n"
        "{\"address\":\"0x262\",\"path\":\"/dev/hidraw4#vid_10f7&pid_0262\",\"opens_for_writing\":false,"
        "\"why_not\":\"no such device node: /dev/hidraw4 is missing (unplugged just now, or /dev not run by udev)\","
        "\"takes_reset\":true,\"takes_output\":true,\"reached\":false,\"signal\":null,\"scene\":null},\n"
        "{\"address\":null,\"path\":\"/dev/hidraw5#vid_10f7&pid_1234\",\"opens_for_writing\":true,\"why_not\":null,"
        "\"takes_reset\":false,\"takes_output\":false,\"reached\":false,\"signal\":null,\"scene\":null}]}\n";
    EXPECT_EQ(reply.body, expected);
    testbed.settle();
    // Checked after settle(), so that a frame still on its way would be seen.
    EXPECT_TRUE(testbed.records().empty());
}

TEST(Serve, HealthAndMetrics)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    Service service;
    ASSERT_TRUE(service.started()) << service.log();

    const Reply health = curl({service.url("/healthz")});
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "{\"status\":\"ok\"}\n");

    // One request for each outcome: 0x261 is attached and gets the only frame, 0x262 is a usable
    // address without a unit, and "nothing" cannot be read as a request.
    curl({"-d", "0x261", service.url("/v1/request")});
    curl({"-d", "0x262,1,2", service.url("/v1/request")});
    curl({"-d", "nothing", service.url("/v1/request")});
    const Reply metrics = curl({service.url("/metrics")});
    EXPECT_EQ(metrics.status, 200);
    EXPECT_EQ(header_value(metrics, "content-type"), "text/plain; version=0.0.4; charset=utf-8");
    // The newline after each number is part of the match, so a count of 1 is not found in 10 or
    // 12. Three requests were posted, but the duration count is 2.
    for (const char* line : {"pelvan_requests_total{outcome=\"written\"} 1\n", "pelvan_requests_total{outcome=\"no_unit\"} 1\n",
                             "pelvan_requests_total{outcome=\"unusable\"} 1\n", "pelvan_frames_written_total 1\n",
                             "pelvan_units_attached 1\n", "pelvan_request_duration_seconds_count 2\n"})
        EXPECT_TRUE(has(metrics.body, line)) << line << metrics.body;

    // The exposition passes Prometheus' own check.
    const std::string file = temporary_file(metrics.body, 0644);
    std::string out;
    // The shell is there for the "<", as promtool reads the metrics from its standard input.
    // Status 0 means it accepted them; otherwise its output is shown.
    EXPECT_EQ(run_to_end({"sh", "-c", std::string(PROMTOOL) + " check metrics < " + file}, &out), 0) << out;
    unlink(file.c_str());
}

// One curl call and the answer it must get. `name` becomes part of the test's name, so it may hold
// only letters, digits and underscores and must be unique.
struct RefusalCase {
    const char* name;
    std::vector<std::string> arguments;  // curl's; "URL" stands for the path's address
    const char* path;
    int status;
    const char* header;                  // "name: value" the answer carries; "" for none
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// RefusalCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Refusals : public testing::TestWithParam<RefusalCase> {};

// Without a token; nothing reaches the unit, and every answer is JSON.
TEST_P(Refusals, AreAnsweredWithTheirStatusAndSendNothing)
{
    const RefusalCase& c = GetParam();
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    // One Origin is allowed here, so the Origin cases show that others are still refused when the
    // list is not empty.
    Service service({"--allow-origin", "http://allowed.example:8080"});
    ASSERT_TRUE(service.started()) << service.log();

    // A body too large for an argument goes in a file ("@BIG").
    const std::string big = temporary_file(std::string(1024 * 1024, '1'), 0600);
    std::vector<std::string> arguments = c.arguments;
    // The file's name is known only at run time, so the table holds a placeholder. After "@" curl
    // takes the rest of the word as the name of a file to send.
    for (std::string& word : arguments)
        if (word == "@BIG") word = "@" + big;
    arguments.push_back(service.url(c.path));
    const Reply reply = curl(arguments);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_TRUE(is_json(reply.body)) << reply.body;
    if (c.header[0] != '\0') {
        const std::string header = c.header;
        const std::size_t colon = header.find(':');
        // The header is split at its first colon and one space after it is skipped: in "allow:
        // POST, OPTIONS" the colon is at 5, so the name is "allow" and the value starts at 7.
        EXPECT_EQ(header_value(reply, header.substr(0, colon)), header.substr(colon + 2)) << reply.headers;
    }
    testbed.settle();
    EXPECT_TRUE(testbed.records().empty());
    unlink(big.c_str());
}

// Without "-d" or "--data-binary" curl sends a GET, with one of them a POST. The padded bodies end
// in a valid request, 1025 + 5 = 1030 bytes in one case, so a service that ignored the size could
// write a frame. The chunked body declares no length in advance, so its size shows only while it
// is read. "Origin: null" is what browsers send for a page opened from a file.
INSTANTIATE_TEST_SUITE_P(
    Serve, Refusals,
    testing::Values(
        RefusalCase{"unknown_path", {"-d", "0x261"}, "/v1/requests", 404, ""},
        RefusalCase{"get_of_the_request", {}, "/v1/request", 405, "allow: POST, OPTIONS"},
        RefusalCase{"post_to_the_units", {"-d", "0x261"}, "/v1/units", 405, "allow: GET, HEAD, OPTIONS"},
        RefusalCase{"one_megabyte_body", {"--data-binary", "@BIG"}, "/v1/request", 413, ""},
        RefusalCase{"body_just_over_the_limit", {"--data-binary", std::string(1025, ' ') + "0x261"}, "/v1/request", 413, ""},
        RefusalCase{"chunked_body_over_the_limit",
                    {"-H", "Transfer-Encoding: chunked", "--data-binary", std::string(5000, ' ') + "0x261"},
                    "/v1/request", 413, ""},
        RefusalCase{"cross_site_fetch", {"-H", "Origin: http://attacker.example", "-d", "0x261"}, "/v1/request", 403, ""},
        RefusalCase{"form_post_from_a_file", {"-H", "Origin: null", "-d", "0x261"}, "/v1/request", 403, ""},
        RefusalCase{"dns_rebinding", {"-H", "Host: attacker.example", "-d", "0x261"}, "/v1/request", 421, ""},
        RefusalCase{"rebinding_reads_units", {"-H", "Host: attacker.example:8261"}, "/v1/units", 421, ""}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// An allowed Origin and the loopback names pass; CORS headers name the Origin.
TEST(Serve, AllowedOriginAndLoopbackHostsPass)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    // Given with a slash at the end, which the Origin header never has; the two must match all the
    // same.
    Service service({"--allow-origin", "http://allowed.example:8080/"});
    ASSERT_TRUE(service.started()) << service.log();

    // The question a browser asks before a cross-origin POST. It is answered with 204 and writes
    // no frame.
    const Reply preflight = curl({"-X", "OPTIONS", "-H", "Origin: http://allowed.example:8080", "-H",
                                  "Access-Control-Request-Method: POST", service.url("/v1/request")});
    EXPECT_EQ(preflight.status, 204);
    EXPECT_EQ(header_value(preflight, "access-control-allow-origin"), "http://allowed.example:8080");
    EXPECT_EQ(header_value(preflight, "access-control-allow-methods"), "POST, OPTIONS");

    const Reply allowed = curl({"-H", "Origin: http://allowed.example:8080", "-d", "0x261", service.url("/v1/request")});
    EXPECT_EQ(allowed.status, 200);
    EXPECT_EQ(header_value(allowed, "access-control-allow-origin"), "http://allowed.example:8080");
    for (const char* host : {"localhost", "LOCALHOST.:1", "127.0.0.2", "[::1]:8261", "lights.localhost"}) {
        EXPECT_EQ(curl({"-H", std::string("Host: ") + host, "-d", "0x261", service.url("/v1/request")}).status, 200) << host;
    }
    testbed.settle();
    // One frame for the allowed Origin and five for the Host names; the preflight adds none.
    EXPECT_EQ(testbed.records().size(), 6u);
}

// With a token file every request but health needs the token; the token is never logged.
TEST(Serve, TokenIsNeededOnEveryPathAndNeverLogged)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    const std::string token = "s3cret-token-for-the-light";
    // The file ends in a newline that the requests below do not send, so it must not count as part
    // of the token.
    const std::string file = temporary_file(token + "\n", 0600);
    Service service({"--token-file", file, "--listen", "127.0.0.1:0", "--listen", "0.0.0.0:0"});
    ASSERT_TRUE(service.started()) << service.log();

    // The token is checked before path and method: "/nowhere" gives 401 and not 404, and a POST to
    // "/v1/units" gives 401 and not 405.
    for (const char* path : {"/v1/request", "/v1/units", "/metrics", "/nowhere", "/v1/signals", "/v1/signals/build",
                             "/v1/watches/backup/beat", "/v1/alertmanager"}) {
        const Reply bare = curl({"-d", "0x261", service.url(path)});
        EXPECT_EQ(bare.status, 401) << path;
        EXPECT_EQ(header_value(bare, "www-authenticate"), "Bearer realm=\"pelvan-serve\"") << path;
    }
    EXPECT_EQ(curl({service.url("/healthz")}).status, 200);  // health tells nothing
    // Three near misses: one character too many, the first character missing, and the right token
    // under another scheme. Each must be refused, so neither a prefix nor a suffix of the token is
    // enough.
    const Reply wrong = curl({"-H", "Authorization: Bearer " + token + "x", "-d", "0x261", service.url("/v1/request")});
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(curl({"-H", "Authorization: Bearer " + token.substr(1), "-d", "0x261", service.url("/v1/request")}).status, 401);
    EXPECT_EQ(curl({"-H", "Authorization: Basic " + token, "-d", "0x261", service.url("/v1/request")}).status, 401);
    const Reply right = curl({"-H", "Authorization: Bearer " + token, "-d", "0x261", service.url("/v1/request")});
    EXPECT_EQ(right.status, 200) << right.body;
    // With a token, any Host may be named (a remote client names the machine).
    EXPECT_EQ(curl({"-H", "Authorization: bearer " + token, "-H", "Host: lights.example.org", service.url("/healthz")}).status, 200);

    testbed.settle();
    // Exactly one frame, from the request with the right token; none of the refused ones reached
    // the unit.
    EXPECT_EQ(record_lines(testbed), std::vector<std::string>{std::string("0 ok ") + kResetFrame});
    // The service is stopped before its log is read, so that what it logs while ending is searched
    // too.
    EXPECT_EQ(service.stop(SIGTERM), 0);
    // Searching without the first character finds all three forms sent above: the token itself,
    // the one with "x" added and the shortened one.
    EXPECT_FALSE(has(service.log(), token.substr(1))) << service.log();
    unlink(file.c_str());
}

}  // namespace
