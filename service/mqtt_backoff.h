// How long to wait before each new attempt to reach the MQTT broker: 0.5 s,
// then twice as long each time up to 30 s, each wait drawn within 20% either
// side so that many services cut off together do not all come back at the
// same moment; and whether another client with the same id has taken the
// session, which calls for far longer waits.
#pragma once

#include <chrono>
#include <cstdint>

class MqttBackoff {
public:
    static constexpr std::chrono::milliseconds kFirst{500};
    static constexpr std::chrono::milliseconds kLongest{30000};

    // Another first wait and longest one: the waits after another client
    // took the session.
    explicit MqttBackoff(std::uint32_t seed, std::chrono::milliseconds first = kFirst,
                         std::chrono::milliseconds longest = kLongest)
        : first_(first), longest_(longest), base_(first), state_(seed | 1u)
    {
    }

    // The wait before the next attempt.
    std::chrono::milliseconds next();
    // The connection worked: the next wait is the first one again.
    void reset() { base_ = first_; }

private:
    std::chrono::milliseconds first_, longest_;
    std::chrono::milliseconds base_;
    std::uint32_t state_;  // xorshift32
};

// Whether a connection ended because another client with the same client id
// took the session. An MQTT 5 broker may say so (reason 0x8E), but mosquitto
// 2.0 closes the older connection without a word. Its sign is then a
// connection the broker closes soon after it accepted it, twice in a row:
// two clients taking the session from each other. A broker that restarts
// closes a connection that has lasted, or takes the next one only later.
class TakeoverGuess {
public:
    // A connection closed by the broker this soon after it was accepted is a short one.
    static constexpr std::chrono::milliseconds kShortConnection{10000};

    // A connection the broker had accepted has ended after `lasted`:
    // `closed_by_broker` when the broker closed it (not the keepalive, not a
    // stop), `said_taken_over` when its DISCONNECT said 0x8E. true: another
    // client has the session.
    bool connection_ended(std::chrono::milliseconds lasted, bool closed_by_broker, bool said_taken_over);

private:
    int short_in_a_row_ = 0;
};
