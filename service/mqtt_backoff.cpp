/*
 * Computes randomised, doubling waits and counts short connections in a row, both from state kept
 * between calls.
 */
#include "mqtt_backoff.h"

std::chrono::milliseconds MqttBackoff::next()
{
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // With a base of 500 the wait runs from 400 to 600 ms, and the next base is 1000.
    const long long base = base_.count();
    // A point within [0.8, 1.2] of the base.
    const long long wait = base * 8 / 10 + static_cast<long long>(state_ % 1001u) * (base * 4 / 10) / 1000;
    base_ = base * 2 >= longest_.count() ? longest_ : std::chrono::milliseconds(base * 2);
    return std::chrono::milliseconds(wait);
}

bool TakeoverGuess::connection_ended(std::chrono::milliseconds lasted, bool closed_by_broker, bool said_taken_over)
{
    if (said_taken_over) {
        // Counts as one short connection, so a single further one reports a takeover again.
        short_in_a_row_ = 1;
        return true;
    }
    if (!closed_by_broker || lasted >= kShortConnection) {
        short_in_a_row_ = 0;
        return false;
    }
    if (++short_in_a_row_ < 2) return false;
    // One more short connection after the wait says it again.
    short_in_a_row_ = 1;
    return true;
}
