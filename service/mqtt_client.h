// pelvan-serve as an MQTT client (libmosquitto, MQTT 5), beside the HTTP
// endpoint and through the same device worker.
//
// Topics, for PREFIX (--mqtt-prefix) and each group NAME (--mqtt-group):
//   PREFIX/request, pelvan/group/NAME/request   subscribed at QoS 1: each payload is one
//                                              command tail, carried out as an HTTP request
//   PREFIX/signals/NAME, PREFIX/watches/NAME/beat   subscribed at QoS 1: a signal's JSON
//                    raises it, an empty payload clears it; a beat (any payload) resets
//                    the watch (signal_keeper.h)
//   PREFIX/result    one JSON answer per request, signal or beat, QoS 1; with MQTT 5 the
//                    same answer also goes to the message's response topic, with its
//                    correlation data; a signal's or a beat's is GET's body, an error's
//                    {"error": reason}, without the HTTP status
//   PREFIX/status    "online", retained; "offline" (retained) is the will and is sent on a stop
//   PREFIX/units     the units as GET /v1/units lists them, retained, on every connection
//                    and whenever they change
//
// The session is persistent: a fixed client id (the machine's tag and the
// prefix), no clean start and a session that never expires, so the broker
// keeps the subscriptions and the QoS 1 requests published while the service
// is away. A lost connection is tried again after 0.5 s, then twice as long
// each time up to 30 s (with some jitter so that many services do not come
// back at once); HTTP is served meanwhile. When another client with the same
// id takes the session (mqtt_backoff.h tells it), that is logged and the next
// attempt waits 60 s, doubling up to 15 minutes, so that the other keeps it.
//
// Once: libmosquitto acknowledges a QoS 1 message only after the message
// callback has returned (the acknowledgement is queued before it and written
// by the loop after it, as the library's threaded mode does), and the
// callback returns only once the request is in its unit's queue, waiting
// while that queue is full, also during a stop. A stop writes the queued
// acknowledgements and the DISCONNECT, reads no message more, keeps the
// connection open until the broker has read them all and closed it, and
// waits for the requests taken to be carried out. So a request the broker
// handed over is carried out, and acknowledged, or will be sent again by the
// broker. A signal's message returns from the callback once the change is
// in the state file (its frames are queued without waiting for the units),
// so one the broker handed over is kept, or will be sent again. What the
// broker sends again after a reconnect is recognised (mqtt_redelivery.h),
// counted and skipped, signals' messages as requests.
//
// Requests go to the device queue (request_queue.h) as HTTP's do, with the
// same JSON results (outcome_json.h; the units: unit_listing_json.h) and the
// same metrics; a payload over 1024 bytes or a response topic among the
// service's own topics is refused before the queue, with a result that says
// why; a failed request is logged.
// Retained messages are skipped (and logged), signals' as requests. The broker is told the largest
// packet the service takes (4096 bytes), so it drops larger ones unsent.
//
// Threads: one thread of its own runs the connection (connect, libmosquitto's
// loop, back-off, the watch on /dev); results are published from the device
// workers' threads, which libmosquitto's threaded mode allows. Only the
// functions libmosquitto calls back are named on_*.
#pragma once

#include <string>

#include "mqtt_options.h"

// Starts the client's thread; it connects in the background and keeps
// trying, so an unreachable broker is no reason to fail. false, with one
// line in `error`, only when libmosquitto refuses the settings (TLS files).
// The deliveries' history (mqtt_delivery_file.h) is taken from and kept in
// `state_directory` ("": not kept).
bool start_mqtt_client(const MqttOptions& options, const std::string& state_directory, std::string& error);

// Queues what has been read, sends "offline" to PREFIX/status, disconnects
// (waiting for the broker to close the connection for as long as it keeps
// answering, up to 8 s; 1 s without a byte from it), waits until
// the requests taken have been carried out, and frees the client and
// libmosquitto (at most 10 s in all; a thread stuck in connecting to a silent
// host is left, and so is the client, and the history is not kept). Call it
// before the device workers stop. Results from then on are no longer published.
void stop_mqtt_client();
