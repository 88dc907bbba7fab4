// The service's figures, shared by every front, shown by GET /metrics in the
// Prometheus text format.
#pragma once

#include <string>

#include "request_queue.h"

// One request ended with `result` (the worker counts what it carries out;
// fronts count what they refuse).
void count_request_result(RequestResult result);
// Seconds from submission to the end of a carried-out request.
void observe_request_latency(double seconds);
// Units the service holds open now.
void set_units_attached(unsigned count);

// A front's own figures (the MQTT client's), appended to the exposition:
// complete lines with their HELP and TYPE.
void set_front_metrics(std::string (*text)());

// The whole exposition, "# HELP" and "# TYPE" lines included.
std::string metrics_text();
