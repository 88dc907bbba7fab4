#include "http_answers.h"

#include <cstdio>

#include "json_text.h"
#include "service_metrics.h"

namespace {

constexpr const char* kResultNames[kRequestResultCount] = {
    "written", "no_unit", "no_frames", "write_failed", "unusable", "queue_full", "stopping", "denied",
};

// The two forms of a request, for answers to unusable ones.
constexpr char kRequestForms[] =
    "[\"ADDRESS: a reset of the unit (0x261-0x269, 0x281-0x289)\","
    "\"ADDRESS,A,B[,C[,D[,E]]]: one output command with the bytes A-E (hexadecimal, 0x optional)\"]";

unsigned status_of(RequestResult result)
{
    switch (result) {
    case RequestResult::written: return 200;
    case RequestResult::no_unit: return 404;
    case RequestResult::no_frames: return 422;
    case RequestResult::write_failed: return 502;
    case RequestResult::unusable: return 400;
    case RequestResult::queue_full: return 503;
    case RequestResult::stopping: return 503;
    case RequestResult::denied: return 403;
    }
    return 500;
}

void append_address(std::string& out, std::int32_t address)
{
    char text[16];
    if (address < 0)
        std::snprintf(text, sizeof text, "\"-0x%x\"", 0u - static_cast<unsigned>(address));
    else
        std::snprintf(text, sizeof text, "\"0x%x\"", static_cast<unsigned>(address));
    out += text;
}

}  // namespace

Answer error_answer(unsigned status, const char* reason)
{
    Answer answer;
    answer.status = status;
    answer.reason = reason;
    answer.body = "{\"status\":" + std::to_string(status) + ",\"error\":";
    append_json_string(answer.body, reason, std::char_traits<char>::length(reason));
    answer.body += "}\n";
    return answer;
}

Answer request_answer(const RequestOutcome& outcome)
{
    Answer answer;
    answer.status = status_of(outcome.result);
    std::string& body = answer.body;
    body = "{\"recognised\":";
    body += outcome.recognised ? "true" : "false";
    body += ",\"written\":";
    body += outcome.written ? "true" : "false";
    body += ",\"result\":\"";
    body += kResultNames[static_cast<int>(outcome.result)];
    body += "\",\"request\":";
    append_json_string(body, outcome.request, std::char_traits<char>::length(outcome.request));
    if (outcome.recognised) {
        body += ",\"address\":";
        append_address(body, outcome.address);
    }
    body += ",\"reason\":";
    append_json_string(body, outcome.reason, std::char_traits<char>::length(outcome.reason));
    if (outcome.result == RequestResult::unusable) {
        body += ",\"forms\":";
        body += kRequestForms;
    }
    body += "}\n";
    if (outcome.result == RequestResult::stopping) answer.retry_after = 1;
    return answer;
}

Answer refusal_answer(SubmitStatus status)
{
    Answer answer = error_answer(503, status == SubmitStatus::kQueueFull
                                          ? "too many requests are waiting; try again shortly"
                                          : "the service is stopping");
    answer.retry_after = 1;
    return answer;
}

Answer listing_answer(const UnitListing& listing, const std::vector<UnitShown>& shown)
{
    if (!listing.listed) return error_answer(500, "the HID devices of this machine cannot be listed");
    Answer answer;
    std::string& body = answer.body;
    body = "{\"units\":[";
    bool first = true;
    for (const UnitFacts& unit : listing.units) {
        body += first ? "\n" : ",\n";
        first = false;
        body += "{\"address\":";
        if (unit.address >= 0)
            append_address(body, unit.address);
        else
            body += "null";
        body += ",\"path\":";
        append_json_string(body, unit.path);
        body += ",\"opens_for_writing\":";
        body += unit.opens_for_writing ? "true" : "false";
        body += ",\"why_not\":";
        if (unit.opens_for_writing)
            body += "null";
        else
            append_json_string(body, unit.why_not);
        body += ",\"takes_reset\":";
        body += unit.takes_reset ? "true" : "false";
        body += ",\"takes_output\":";
        body += unit.takes_output ? "true" : "false";
        body += ",\"reached\":";
        body += unit.reached ? "true" : "false";
        const UnitShown* now = nullptr;
        for (const UnitShown& candidate : shown)
            if (unit.reached && candidate.unit == unit.address) now = &candidate;
        body += ",\"signal\":";
        if (now != nullptr && !now->signal.empty())
            append_json_string(body, now->signal);
        else
            body += "null";
        body += ",\"scene\":";
        if (now != nullptr)
            append_json_string(body, now->scene);
        else
            body += "null";
        body += "}";
    }
    body += "]}\n";
    return answer;
}

Answer health_answer()
{
    Answer answer;
    answer.body = "{\"status\":\"ok\"}\n";
    return answer;
}

Answer metrics_answer()
{
    Answer answer;
    answer.body = metrics_text();
    answer.content_type = "text/plain; version=0.0.4; charset=utf-8";
    return answer;
}
