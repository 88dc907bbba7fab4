// Fuzzes the field reader against a model that reads the same text with 64-bit
// arithmetic over its significant digits.
//
// Input: one byte for the start position (0-255, so starts behind the buffer are
// tried too), then the bytes of the request buffer (at most 100, zeros behind).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "device/hex_digit.h"
#include "request/request.h"

namespace {

// The value of the number at `position` of `text` (`size` bytes, zero behind).
std::int64_t model_value(const unsigned char* text, std::size_t size, std::size_t position)
{
    auto at = [&](std::size_t index) -> unsigned char { return index < size ? text[index] : 0; };
    std::size_t index = position;
    while (at(index) == ' ' || (at(index) >= 0x09 && at(index) <= 0x0D)) ++index;
    std::int64_t sign = 1;
    if (at(index) == '-' || at(index) == '+') sign = at(index++) == '-' ? -1 : 1;
    if (at(index) == '0' && (at(index + 1) == 'x' || at(index + 1) == 'X')) index += 2;

    // Leading zeros never count; nine or more significant digits exceed 32 bits.
    while (at(index) == '0') ++index;
    std::int64_t magnitude = 0;
    int significant = 0;
    for (int digit; (digit = hex_digit_value(at(index))) >= 0; ++index, ++significant)
        if (significant < 9) magnitude = magnitude * 16 + digit;
    if (significant > 8) magnitude = INT64_C(0x100000000);

    const std::int64_t value = sign * magnitude;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const unsigned position = data[0];
    const std::size_t text_size = size - 1 < sizeof request_buffer.text ? size - 1 : sizeof request_buffer.text;

    request_buffer = RequestBuffer{};
    std::memcpy(request_buffer.text, data + 1, text_size);
    unsigned char copy[sizeof request_buffer.text];
    std::memcpy(copy, request_buffer.text, sizeof copy);

    const std::int32_t value = read_hex_field(position);
    if (value != model_value(copy, text_size, position)) std::abort();
    // The reader only reads.
    if (std::memcmp(copy, request_buffer.text, sizeof copy) != 0) std::abort();
    return 0;
}
