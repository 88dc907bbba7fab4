// Fuzzes the service's request handling from the HTTP request to the answer:
// the checks and routes, the command tail carried out on a scripted HID
// platform, and the JSON answers (a listing's paths taken from the input too).
//
// Input: one control byte, then the method, path, Host, Origin, Authorization
// and Content-Length each ended by '\n', then the body. Control bits 0-3: which
// of Host, Origin, Authorization, Content-Length are present; bit 4: the
// service has the token "0123456789abcdef"; bit 5: unit 0x261 is attached;
// bits 6 and 7: the first and second write fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/unit_address.h"
#include "device/unit_walk.h"
#include "fakes/scripted_hid.h"
#include "json_validity.h"
#include "service/device_request.h"
#include "service/http_routes.h"

namespace {

void check(bool holds)
{
    if (!holds) std::abort();
}

// The next field up to '\n'; the rest when there is none.
std::string next_field(const std::uint8_t*& at, const std::uint8_t* end)
{
    const std::uint8_t* stop = static_cast<const std::uint8_t*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    if (stop == nullptr) stop = end;
    std::string field(reinterpret_cast<const char*>(at), static_cast<std::size_t>(stop - at));
    at = stop == end ? end : stop + 1;
    return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    const std::uint8_t* at = data + 1;
    const std::uint8_t* end = data + size;
    const std::string method = next_field(at, end), path = next_field(at, end), host = next_field(at, end),
                      origin = next_field(at, end), authorization = next_field(at, end),
                      content_length = next_field(at, end);
    const std::string body(reinterpret_cast<const char*>(at), static_cast<std::size_t>(end - at));

    AccessRules rules;
    rules.allowed_origins = {"http://allowed.example"};
    if (control & 0x10) rules.token = "0123456789abcdef";
    const RequestHead head{method.c_str(),
                           path.c_str(),
                           (control & 1) ? host.c_str() : nullptr,
                           (control & 2) ? origin.c_str() : nullptr,
                           (control & 4) ? authorization.c_str() : nullptr,
                           (control & 8) ? content_length.c_str() : nullptr};
    const Decision decision = decide_route(head, rules);

    // Nothing reaches the device unless every check passed.
    if (decision.route != Route::answer_now) {
        check(origin_is_allowed(head.origin, rules));
        check(rules.token.empty() ? host_is_allowed(head.host, rules) : bearer_token_matches(head.authorization, rules.token));
    }

    Answer answer = decision.answer;
    if (decision.route == Route::carry_out_request) {
        reset_scripted_hid();
        if (control & 0x20) scripted_hid.interfaces = {{"/dev/hidraw0#vid_10f7&pid_0261"}};
        scripted_hid.write_results = {(control & 0x40) == 0, (control & 0x80) == 0};
        const RequestOutcome outcome = carry_out_tail(body.data(), body.size() > kMaxBody ? kMaxBody : body.size());
        check(!outcome.written || outcome.recognised);
        check(std::memchr(outcome.request, '\0', sizeof outcome.request) != nullptr);
        answer = request_answer(outcome);
        check((answer.status == 200) == outcome.written);
        check(outcome.recognised || answer.status == 400);
    } else if (decision.route == Route::list_units) {
        UnitListing listing{};
        listing.listed = true;
        UnitFacts unit{};
        unit.path = body;
        unit.address = address_of_interface_path(body.c_str());
        unit.why_not = path;
        listing.units.push_back(unit);
        listing.units.push_back(unit);
        answer = listing_answer(listing);
    } else if (decision.route != Route::answer_now) {
        // The signals, watches and Alertmanager's webhook are answered by the
        // signal keeper, beyond this harness (the webhook's fuzzer reads its body).
        return 0;
    }

    // Every answer is JSON, except the metrics' text and a preflight's empty body.
    if (answer.status != 204 && std::strcmp(answer.content_type, "application/json") == 0) check(is_valid_json(answer.body));
    if (answer.status == 405) check(answer.allow != nullptr);
    check(answer.ask_for_token == (answer.status == 401));
    check(answer.status >= 200 && answer.status < 600);
    return 0;
}
