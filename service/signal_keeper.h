// The signals of the running service: one board (signal_board.h) under one
// lock, kept in the state directory (state_file.h) and shown on the units
// through the device queue (request_queue.h).
//
// Every change is written to the state file before its answer says 200; each
// unit whose scene changed has its frame handed to the queue just before. A thread of its own wakes at
// the board's next deadline (a ttl ends, a watch's period ends without a beat),
// sends again what a failed frame did not bring, and a unit that appears (the
// kept listing of units sees it) is sent what it should show.
//
// The fronts call the functions below from any thread; each answers as the
// HTTP side sends it (status and JSON body), and MQTT publishes the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "http_answers.h"
#include "signal_settings.h"

// After start_request_worker, before any front: sets the scenes, the watches
// (their first period counts from now), restores the state file and sends
// every known unit what it should show. False with the reason when the
// settings are refused.
bool start_signal_keeper(const SignalSettings& settings, std::string& error);
// SIGHUP: the new scenes, idle scenes, watches and routes, all or none. A
// signal whose scene or unit the new settings refuse refuses the reload.
// The state directory stays as it was at the start.
bool reload_signal_settings(const SignalSettings& settings, std::string& error);
// Before stop_request_worker: no more frames from the keeper.
void stop_signal_keeper();

// PUT /v1/signals/NAME with {"unit","scene","priority","ttl"}.
Answer put_signal(const std::string& name, const char* body, std::size_t length);
// DELETE /v1/signals/NAME.
Answer delete_signal(const std::string& name);
// GET /v1/signals.
Answer list_signals();
// POST /v1/watches/NAME/beat.
Answer beat(const std::string& watch);
// GET /v1/watches.
Answer list_watches();
// POST /v1/alertmanager: Alertmanager's webhook.
Answer take_alertmanager(const char* body, std::size_t length);

// A message of the MQTT front, by its topic below PREFIX/:
//   "signals/NAME"       the JSON of PUT /v1/signals/NAME raises it; an empty
//                        payload clears it (DELETE)
//   "watches/NAME/beat"  a beat (any payload)
// handled = false for any other topic (the message is not the keeper's).
Answer take_signal_message(const std::string& topic_below_prefix, const char* payload, std::size_t length,
                           bool& handled);

// What each unit the board knows shows now (GET /v1/units).
std::vector<UnitShown> shown_now();
// Prometheus text: the signals' and the state file's figures.
std::string keeper_metrics_text();
