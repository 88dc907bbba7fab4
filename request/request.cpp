#include "request.h"

#include <cstring>

#include "device/device_ops.h"
#include "device/unit_address.h"
#include "hex_digit.h"

RequestBuffer request_buffer;

namespace {

constexpr unsigned kNotFound = ~0u;
constexpr std::size_t kMaxRequestLength = sizeof request_buffer.text - 1;

unsigned request_length;  // index of the request text's terminator

bool is_space(unsigned char byte) { return byte == 0x20 || (byte >= 0x09 && byte <= 0x0D); }

// The first comma at `start` or later; a start beyond the terminator finds none.
unsigned find_comma(unsigned start)
{
    for (unsigned index = start; index < request_length; ++index)
        if (request_buffer.text[index] == ',') return index;
    return kNotFound;
}

}  // namespace

std::int32_t read_hex_field(unsigned position)
{
    const char* text = request_buffer.text;
    const unsigned end = sizeof request_buffer.text;
    unsigned at = position;
    auto byte_at = [&](unsigned index) -> unsigned char { return index < end ? text[index] : 0; };

    while (is_space(byte_at(at))) ++at;
    bool negative = false;
    if (byte_at(at) == '-' || byte_at(at) == '+') negative = byte_at(at++) == '-';
    if (byte_at(at) == '0' && (byte_at(at + 1) == 'x' || byte_at(at + 1) == 'X')) at += 2;

    std::uint32_t magnitude = 0;
    bool overflowed = false;
    for (int digit; (digit = hex_digit_value(byte_at(at))) >= 0; ++at) {
        if (magnitude > (0xFFFFFFFFu - static_cast<std::uint32_t>(digit)) / 16u)
            overflowed = true;  // keeps the magnitude; later digits are still consumed
        else
            magnitude = magnitude * 16u + static_cast<std::uint32_t>(digit);
    }

    if (!negative) return (overflowed || magnitude > 0x7FFFFFFFu) ? INT32_MAX : static_cast<std::int32_t>(magnitude);
    if (overflowed || magnitude >= 0x80000000u) return INT32_MIN;
    return -static_cast<std::int32_t>(magnitude);
}

int carry_out_request(char* command_tail)
{
    for (char* byte = command_tail; *byte; ++byte)
        if (*byte >= 'A' && *byte <= 'Z') *byte = static_cast<char>(*byte + 0x20);
    if (command_tail[0] == '\0') return 0;

    const char* request = command_tail[0] == '/' ? command_tail + 1 : command_tail;
    const std::size_t length = std::strlen(request);
    // A request that does not fit is refused whole rather than cut short.
    if (length > kMaxRequestLength) return 0;
    std::memcpy(request_buffer.text, request, length + 1);
    request_length = static_cast<unsigned>(length);

    const unsigned c1 = find_comma(1);
    if (c1 == kNotFound) {
        const std::int32_t address = read_hex_field(0);
        if (!in_reset_range(address)) return 0;
        pelvan_reset(address);
        return 1;
    }

    const unsigned c2 = find_comma(c1 + 2);
    if (c2 == kNotFound) return 0;

    const std::int32_t address = read_hex_field(0);
    const std::int32_t a = read_hex_field(c1 + 1);
    const std::int32_t b = read_hex_field(c2 + 1);
    std::int32_t c = 0, d = 0, e = 0;
    // Fields a and b are ended by a comma from their second character on,
    // fields c and d from their first: an empty c or d ends at its own comma.
    if (const unsigned c3 = find_comma(c2 + 2); c3 != kNotFound) {
        c = read_hex_field(c3 + 1);
        if (const unsigned c4 = find_comma(c3 + 1); c4 != kNotFound) {
            d = read_hex_field(c4 + 1);
            if (const unsigned c5 = find_comma(c4 + 1); c5 != kNotFound) e = read_hex_field(c5 + 1);
        }
    }

    const int a8 = a & 0xFF, b8 = b & 0xFF, c8 = c & 0xFF, d8 = d & 0xFF, e8 = e & 0xFF;
    if (pelvan_output(address, a8, b8, c8, d8, e8) == 0) pelvan_output(address, a8, b8, c8, d8, e8);
    return 1;
}
