// What became of one request, as JSON: the result that HTTP answers with and
// that MQTT publishes. It holds what happened to the request alone; how a
// front frames it (an HTTP status, a topic) is the front's to add.
#pragma once

#include <string>

#include "request/request_outcome.h"

// {"recognised":…,"written":…,"result":"written"|"no_unit"|…,"request":…,
//  "address":"0x261" (when recognised),"reason":…, "forms":[…] (when unusable)}
// on one line, without a line end.
std::string outcome_json(const RequestOutcome& outcome);
