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
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RedeliveryHistory {
public:
    RedeliveryHistory();

    // A new connection has been accepted by the broker.
    void start_connection();

    // Records one QoS 1 delivery; true when it repeats one delivered before
    // whose acknowledgement may not have reached the broker.
    bool is_repeat(int packet_id, const char* topic, const void* payload, std::size_t length);

private:
    std::vector<std::uint32_t> last_;  // per packet id: its last delivery's digest; 0: none
    bool resending_ = false;           // this connection has brought only repeats so far
};
