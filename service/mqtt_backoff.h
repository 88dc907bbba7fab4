// How long to wait before each new attempt to reach the MQTT broker: 0.5 s,
// then twice as long each time up to 30 s, each wait drawn within 20% either
// side so that many services cut off together do not all come back at the
// same moment.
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
