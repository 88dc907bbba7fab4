// Telling a QoS 1 message that the broker sends again after a reconnect from
// a new one, so that it is counted and not carried out a second time.
//
// libmosquitto does not show the DUP flag. But the broker gives each message
// in flight its own packet id and reuses an id only once the message that
// had it is acknowledged, and after a reconnect it sends every message still
// unacknowledged again, first, with its packet id. So each packet id keeps
// the digest (of topic and payload) of its last delivery, over every id the
// broker can have in flight (all 65,535, whatever it sends beyond the
// receive maximum); and a connection's deliveries are repeats for as long as
// each matches its packet id's last delivery. The first that does not is
// new, and so is everything after it.
//
// The history is kept over a clean stop (mqtt_delivery_file.h), so that what
// the broker sends again after a restart, because it had not read the last
// acknowledgements, is recognised too. A new session (the broker kept none)
// numbers its packet ids afresh: the history is then cleared, or a new
// message with an old id and the same payload would pass for a repeat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RedeliveryHistory {
public:
    RedeliveryHistory();

    // A new connection has been accepted by the broker; `resumed`: it kept
    // the session (and its packet ids).
    void start_connection(bool resumed);

    // Records one QoS 1 delivery; true when it repeats one delivered before
    // whose acknowledgement may not have reached the broker.
    bool is_repeat(int packet_id, const char* topic, const void* payload, std::size_t length);

    // Each packet id's last delivery's digest; 0: none. For keeping it over a stop.
    const std::vector<std::uint32_t>& digests() const { return last_; }
    // Takes kept digests; false (and nothing taken) unless there is one for
    // each packet id.
    bool restore(const std::vector<std::uint32_t>& digests);

private:
    std::vector<std::uint32_t> last_;  // per packet id: its last delivery's digest; 0: none
    bool resending_ = false;           // this connection has brought only repeats so far
};
