// pelvan-serve as an MQTT client (libmosquitto, MQTT 5), beside the HTTP
// endpoint and through the same device worker.
//
// Topics, for PREFIX (--mqtt-prefix) and each group NAME (--mqtt-group):
//   PREFIX/request, pelvan/group/NAME/request   subscribed at QoS 1: each payload is one
//                                              command tail, carried out as an HTTP request
//   PREFIX/result    one JSON answer per request, QoS 1; with MQTT 5 the same answer also
//                    goes to the request's response topic, with its correlation data
//   PREFIX/status    "online", retained; "offline" (retained) is the will and is sent on a stop
//   PREFIX/units     the units as GET /v1/units lists them, retained, on every connection
//                    and whenever they change
//
// The session is persistent: a fixed client id, no clean start and a session
// that never expires, so the broker keeps the subscriptions and the QoS 1
// requests published while the service is away. A lost connection is tried
// again after 0.5 s, then twice as long each time up to 30 s (with some
// jitter so that many services do not come back at once); HTTP is served
// meanwhile.
//
// At least once: libmosquitto acknowledges a QoS 1 message only after the
// message callback has returned (the acknowledgement is queued before it and
// written by the loop after it, as the library's threaded mode does), and the
// callback returns only once the request is in the device queue, waiting
// while that queue is full. So a request the broker handed over is either in
// the queue or will be sent again by the broker. A request sent again after a
// reconnect may be carried out twice; such repeats are counted.
//
// Threads: one thread of its own runs the connection (connect, libmosquitto's
// loop, back-off, the udev watch); results are published from the device
// worker's thread, which libmosquitto's threaded mode allows.
#pragma once

#include <functional>
#include <string>

#include "mqtt_options.h"

// What a request came to, as the device worker tells it.
struct MqttRequestOutcome {
    bool recognised = false;  // a reset or output request that was carried out
    bool written = false;     // its frame reached a unit
    std::string reason;       // why not, when it was not written; empty otherwise
};

// What the client needs from the rest of the service.
struct MqttServiceLinks {
    // Puts one command tail into the device queue, waiting while the queue is
    // full; `done` runs on the worker's thread once it is carried out. false
    // when the service stops and takes no more requests (`done` never runs).
    std::function<bool(const std::string& tail, std::function<void(const MqttRequestOutcome&)> done)> submit;
    // Lists the units on the worker's thread; `done` gets the JSON of GET /v1/units.
    std::function<void(std::function<void(const std::string& units_json)> done)> list_units;
    // The JSON answer to one request (the same as HTTP's body for it).
    std::function<std::string(const std::string& tail, const MqttRequestOutcome& outcome)> answer_json;
};

// The largest payload taken as a request; a larger one gets a result saying so.
constexpr int kMqttPayloadLimit = 1024;

// Starts the client's thread; it connects in the background and keeps
// trying, so an unreachable broker is no reason to fail. false, with one
// line in `error`, only when libmosquitto refuses the settings (TLS files).
bool start_mqtt_client(const MqttOptions& options, const MqttServiceLinks& links, std::string& error);

// Sends "offline" to PREFIX/status, disconnects and ends the thread, within
// about a second. Requests taken before still go to the worker; their
// results are no longer published.
void stop_mqtt_client();

// The client's counters in Prometheus text format (with HELP and TYPE lines);
// empty when no client runs.
std::string mqtt_metrics_text();
