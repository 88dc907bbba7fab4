/*
 * Builds the JSON object by appending to one string. Texts from the outcome go through
 * append_json_string, while the fixed names and the list of forms are already valid JSON and are
 * added as they stand.
 */
#include "outcome_json.h"

#include "device/unit_address.h"
#include "json_text.h"

namespace {

// Indexed by the value of RequestResult, so the order must follow that enum. A name left out would
// leave a null pointer at the end.
constexpr const char* kResultNames[kRequestResultCount] = {
    "written", "no_unit", "no_frames", "write_failed", "unusable", "queue_full", "stopping", "denied",
};

// The two forms of a request, for outcomes of unusable ones.
constexpr char kRequestForms[] =
    "[\"ADDRESS: a reset of the unit (0x261-0x269, 0x281-0x289)\","
    "\"ADDRESS,A,B[,C[,D[,E]]]: one output command with the bytes A-E (hexadecimal, 0x optional)\"]";

// `text` must end in a zero byte and must not be null, as its length is measured here.
void append_text(std::string& out, const char* text)
{
    append_json_string(out, text, std::char_traits<char>::length(text));
}

}  // namespace

std::string outcome_json(const RequestOutcome& outcome)
{
    std::string json = "{\"recognised\":";
    json += outcome.recognised ? "true" : "false";
    json += ",\"written\":";
    json += outcome.written ? "true" : "false";
    json += ",\"result\":\"";
    json += kResultNames[static_cast<int>(outcome.result)];
    json += "\",\"request\":";
    append_text(json, outcome.request);
    if (outcome.recognised) {
        char address[kAddressTextSize];
        format_address(outcome.address, address);
        json += ",\"address\":";
        append_text(json, address);
    }
    json += ",\"reason\":";
    append_text(json, outcome.reason);
    if (outcome.result == RequestResult::unusable) {
        json += ",\"forms\":";
        json += kRequestForms;
    }
    json += "}";
    return json;
}
