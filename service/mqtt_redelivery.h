// Telling a QoS 1 message that the broker sends again after a reconnect from
// a new one. libmosquitto does not show the DUP flag, so a message counts as
// sent again when it comes among the first deliveries of a connection with
// the packet id, topic and payload of one of the last deliveries of the
// connection before: only those can have lost their acknowledgement, and
// the broker sends them again first. It is still carried out (at least
// once); the count shows how often that happened.
#pragma once

#include <cstddef>
#include <cstdint>

class RedeliveryHistory {
public:
    // The broker takes at most this many unacknowledged messages in flight
    // to one client (the receive maximum the client announces).
    static constexpr int kWindow = 20;

    // A new connection has been accepted by the broker.
    void start_connection();

    // Records one delivery; true when it repeats one that may have lost its
    // acknowledgement when the connection before ended.
    bool is_repeat(int packet_id, const char* topic, const void* payload, std::size_t length);

private:
    struct Delivery {
        int packet_id;
        std::uint64_t digest;  // of topic and payload
    };
    Delivery current_[kWindow] = {};   // the last deliveries of this connection, as a ring
    std::uint64_t current_count_ = 0;  // deliveries in this connection so far
    Delivery previous_[kWindow] = {};  // the last deliveries of the connection before
    int previous_count_ = 0;
};
