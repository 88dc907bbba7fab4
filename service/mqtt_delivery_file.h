// The MQTT deliveries' history (mqtt_redelivery.h) kept over a clean stop, as
// mqtt-deliveries.json in the state directory: a broker busy enough to close
// the connection before it has read the stop's last acknowledgements sends
// those requests again after the restart, and they are then recognised as
// carried out.
//
// The file holds one session's history (the broker and the client id) and is
// taken once: a start reads it and removes it, and only a clean stop writes
// it. After a crash there is none, and repeats may be carried out again, as
// they could before; a kept history never outlives the session it belongs to.
#pragma once

#include <string>

#include "mqtt_redelivery.h"

constexpr char kDeliveriesFileName[] = "mqtt-deliveries.json";

// Writes `history` of the session `session` durably; nothing when there is
// no folder `directory`. False with the reason.
bool save_deliveries(const std::string& directory, const std::string& session, const RedeliveryHistory& history,
                     std::string& error);

// Takes the kept history of `session` into `history` and removes the file.
// False with the reason when a file was there and could not be used (another
// session's history is no fault: it is dropped without a word).
bool take_deliveries(const std::string& directory, const std::string& session, RedeliveryHistory& history,
                     std::string& error);
