// The service's HTTP answers: a status, a JSON body (text for /metrics) and
// the headers that go with it. Every answer's body is valid JSON; a request's
// is its outcome (outcome_json.h) and a listing's the units
// (unit_listing_json.h), as MQTT publishes them, with a line end.
//
// Statuses of POST /v1/request:
//   200  the frame reached the unit                        "written": true
//   400  no usable request; nothing was sent               "recognised": false
//   404  recognised; no unit with the address is attached, or it does not open
//   422  recognised; the address takes no frames (0x361, 0x270, ...)
//   502  recognised; the unit did not take the frame (the write failed twice
//        for an output, once for a reset)
//   503  too many requests wait, or the service is stopping (Retry-After)
//   413  the body is longer than 1024 bytes
// The signals' paths (signal_keeper.h): 200 once the change is in the state
// file; 400 for a body or name that cannot be read, 422 for one the board
// refuses (scene, unit, ttl), 409 at the limit of signals or for a watch's
// signal, 404 for no such signal or watch, 500 when the state cannot be
// written (the change is undone), 413 for a webhook beyond 256 kB.
// Every path: 401 without the token (WWW-Authenticate: Bearer; not
// /healthz), 403 for an Origin not allowed or a page of another site
// (Sec-Fetch-Site), 421 for a Host that is not this service's, 404 for an
// unknown path, 405 for a method the path does not take (Allow); 400 for a
// body framed two ways (two Content-Length headers, or Transfer-Encoding with
// one) and 501 for a Transfer-Encoding other than chunked, both with the
// connection closed.
// Requests that never reach a handler are answered by the HTTP library
// itself, with its own short HTML body: a request it cannot parse (400, also
// HTTP/1.1 without Host or a Content-Length that is not a number), a request
// line too long (414), headers beyond the connection's memory (431) and an
// HTTP version other than 1.0 and 1.1 (505).
#pragma once

#include <string>

#include "request_queue.h"
#include "signal_board.h"

struct Answer {
    unsigned status = 200;
    std::string body;
    const char* content_type = "application/json";
    const char* allow = nullptr;          // the Allow header, for 405 and OPTIONS
    bool ask_for_token = false;           // WWW-Authenticate: Bearer
    unsigned retry_after = 0;             // seconds; 0: no Retry-After
    bool preflight = false;               // an answer to a CORS preflight
    bool allow_private_network = false;   // Access-Control-Allow-Private-Network: true (a preflight)
    bool close_connection = false;        // Connection: close (a request whose framing is unsure)
    const char* reason = "";              // an error answer's reason, for the log
};

// An error answer: {"status": status, "error": reason}.
Answer error_answer(unsigned status, const char* reason);

// The answer to a carried-out (or refused) POST /v1/request: its status from
// the outcome's result.
Answer request_answer(const RequestOutcome& outcome);
// The answer when the queue took no request or listing.
Answer refusal_answer(SubmitStatus status);
// GET /v1/units: each unit with the signal and the scene it shows now
// (`shown`, what the signals' board holds); 500 when the units cannot be
// listed.
Answer listing_answer(const UnitListing& listing, const std::vector<UnitShown>& shown = {});
// GET /healthz.
Answer health_answer();
// GET /metrics.
Answer metrics_answer();
