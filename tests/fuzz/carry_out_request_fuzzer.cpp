// Fuzzes the request reader with device operations that record their calls,
// and checks what must hold for every command tail.
//
// Input: one control byte, then the command tail. Bit 0 of the control byte is
// what the first device call returns, bit 1 what the second returns; seeds use
// the digits "0" to "3", so "1" reads "the first call succeeds".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "device/unit_address.h"
#include "fakes/recording_device_ops.h"
#include "request/request.h"

namespace {

void check(bool holds)
{
    if (!holds) std::abort();
}

bool is_byte(int value) { return value >= 0 && value <= 0xFF; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    // A buffer of exactly the tail and its terminator, so that any read past
    // the terminator is caught.
    const std::size_t tail_size = size - 1;
    char* tail = static_cast<char*>(std::malloc(tail_size + 1));
    std::memcpy(tail, data + 1, tail_size);
    tail[tail_size] = '\0';
    const std::size_t length = std::strlen(tail);
    char* before = static_cast<char*>(std::malloc(length + 1));
    std::memcpy(before, tail, length + 1);

    recorded_device_ops = RecordingDeviceOps{};
    recorded_device_ops.results = {control & 1, (control >> 1) & 1};
    const int result = carry_out_request(tail).recognised ? 1 : 0;
    const auto& calls = recorded_device_ops.calls;

    // The tail is lowercased in place, byte by byte, and nothing else changes.
    for (std::size_t index = 0; index <= length; ++index) {
        const char was = before[index];
        check(tail[index] == (was >= 'A' && was <= 'Z' ? was + 0x20 : was));
    }

    // 1 exactly when a device call was made, and never more than two calls.
    check(result == 0 || result == 1);
    check((result == 1) == !calls.empty());
    check(calls.size() <= 2);

    const char* request = tail[0] == '/' ? tail + 1 : tail;
    if (std::strlen(request) >= sizeof request_buffer.text) check(calls.empty());  // refused whole

    if (!calls.empty() && calls[0].operation == 'r') {
        // A reset is made once, only for the nine addresses of each group, and
        // only for a tail without a comma behind its first character.
        check(calls.size() == 1);
        check(in_reset_range(calls[0].address));
        check(calls[0].a == 0 && calls[0].b == 0 && calls[0].c == 0 && calls[0].d == 0 && calls[0].e == 0);
        check(std::strchr(request[0] ? request + 1 : request, ',') == nullptr);
    }
    for (const RecordedCall& call : calls) {
        if (call.operation != 'o') continue;
        check(is_byte(call.a) && is_byte(call.b) && is_byte(call.c) && is_byte(call.d) && is_byte(call.e));
        // The output form needs two commas.
        check(std::strchr(request, ',') != nullptr && std::strchr(std::strchr(request, ',') + 1, ',') != nullptr);
    }
    if (!calls.empty() && calls[0].operation == 'o') {
        // A failed output is sent once more with the same six values; a
        // successful one is not.
        const bool first_failed = (control & 1) == 0;
        check(calls.size() == (first_failed ? 2u : 1u));
        if (first_failed) check(calls[1] == calls[0]);
    }

    std::free(before);
    std::free(tail);
    return 0;
}
