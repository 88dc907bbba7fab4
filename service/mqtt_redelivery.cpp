/*
 * Keeps one digest for each packet id in a table of fixed size. start_connection has to run before
 * a connection's deliveries, because it raises the flag that is_repeat can only lower.
 */
#include "mqtt_redelivery.h"

namespace {

constexpr std::size_t kPacketIds = 65536;

// FNV-1a over the topic, a separator and the payload, folded to 32 bits
// (never 0, which marks a packet id not yet used).
std::uint32_t digest_of(const char* topic, const void* payload, std::size_t length)
{
    std::uint64_t hash = 14695981039346656037ull;
    auto add = [&hash](unsigned char byte) { hash = (hash ^ byte) * 1099511628211ull; };
    for (const char* c = topic; *c; ++c) add(static_cast<unsigned char>(*c));
    // The zero byte keeps the topic "ab" with payload "c" apart from "a" with "bc".
    add(0);
    const auto* bytes = static_cast<const unsigned char*>(payload);
    for (std::size_t i = 0; i < length; ++i) add(bytes[i]);
    const auto folded = static_cast<std::uint32_t>(hash ^ (hash >> 32));
    return folded == 0 ? 1 : folded;
}

}  // namespace

RedeliveryHistory::RedeliveryHistory() : last_(kPacketIds, 0) {}

void RedeliveryHistory::start_connection(bool resumed)
{
    if (!resumed) last_.assign(kPacketIds, 0);
    resending_ = true;
}

bool RedeliveryHistory::restore(const std::vector<std::uint32_t>& digests)
{
    if (digests.size() != kPacketIds) return false;
    last_ = digests;
    return true;
}

bool RedeliveryHistory::is_repeat(int packet_id, const char* topic, const void* payload, std::size_t length)
{
    std::uint32_t& last = last_[static_cast<std::size_t>(packet_id) % kPacketIds];
    const std::uint32_t digest = digest_of(topic, payload, length);
    // One mismatch holds until the next start_connection. The digest is stored either way, for the
    // next connection to compare with.
    resending_ = resending_ && last == digest;
    last = digest;
    return resending_;
}
