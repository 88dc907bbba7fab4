#include "mqtt_redelivery.h"

namespace {

// FNV-1a over the topic, a separator and the payload.
std::uint64_t digest_of(const char* topic, const void* payload, std::size_t length)
{
    std::uint64_t hash = 14695981039346656037ull;
    auto add = [&hash](unsigned char byte) { hash = (hash ^ byte) * 1099511628211ull; };
    for (const char* c = topic; *c; ++c) add(static_cast<unsigned char>(*c));
    add(0);
    const auto* bytes = static_cast<const unsigned char*>(payload);
    for (std::size_t i = 0; i < length; ++i) add(bytes[i]);
    return hash;
}

}  // namespace

void RedeliveryHistory::start_connection()
{
    const int kept = current_count_ < kWindow ? static_cast<int>(current_count_) : kWindow;
    for (int i = 0; i < kept; ++i) previous_[i] = current_[(current_count_ - kept + i) % kWindow];
    previous_count_ = kept;
    current_count_ = 0;
}

bool RedeliveryHistory::is_repeat(int packet_id, const char* topic, const void* payload, std::size_t length)
{
    const Delivery delivery{packet_id, digest_of(topic, payload, length)};
    bool repeat = false;
    if (current_count_ < kWindow) {
        for (int i = 0; i < previous_count_ && !repeat; ++i) {
            if (previous_[i].packet_id == delivery.packet_id && previous_[i].digest == delivery.digest) {
                repeat = true;
                previous_[i].packet_id = 0;  // a packet id is never 0: each delivery is matched once
            }
        }
    }
    current_[current_count_ % kWindow] = delivery;
    ++current_count_;
    return repeat;
}
