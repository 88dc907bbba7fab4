/*
 * Builds the answers as plain values: each function fills in a status and a body and leaves the
 * other fields at their defaults unless the case needs them. Outcomes, listings and metrics get
 * their text from other modules; error bodies are put together here.
 */
#include "http_answers.h"

#include "json_text.h"
#include "outcome_json.h"
#include "service_metrics.h"
#include "unit_listing_json.h"

namespace {

unsigned status_of(RequestResult result)
{
    // There is no `default`, so a compiler can warn when a new result lacks a status; a value
    // outside the list falls through to 500.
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

}  // namespace

Answer error_answer(unsigned status, const char* reason)
{
    Answer answer;
    answer.status = status;
    // Only the pointer is kept, so `reason` must outlive the answer, as a string literal does.
    answer.reason = reason;
    answer.body = "{\"status\":" + std::to_string(status) + ",\"error\":";
    // The reason goes through the JSON writer, so quotes in it cannot break the body.
    append_json_string(answer.body, reason, std::char_traits<char>::length(reason));
    answer.body += "}\n";
    return answer;
}

Answer request_answer(const RequestOutcome& outcome)
{
    Answer answer;
    answer.status = status_of(outcome.result);
    answer.body = outcome_json(outcome) + "\n";
    if (outcome.result == RequestResult::stopping) answer.retry_after = 1;
    return answer;
}

Answer refusal_answer(SubmitStatus status)
{
    // Any status other than kQueueFull is worded as stopping.
    Answer answer = error_answer(503, status == SubmitStatus::kQueueFull
                                          ? "too many requests are waiting; try again shortly"
                                          : "the service is stopping");
    answer.retry_after = 1;
    return answer;
}

Answer listing_answer(const UnitListing& listing, const std::vector<UnitShown>& shown)
{
    if (!listing.listed) return error_answer(500, kUnitsNotListed);
    Answer answer;
    answer.body = unit_listing_json(listing, shown) + "\n";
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
    // Replaces the JSON default, as this body is plain text.
    answer.content_type = "text/plain; version=0.0.4; charset=utf-8";
    return answer;
}
