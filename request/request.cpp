#include "request.h"

#include <cstring>

#include "device/device_ops.h"
#include "device/unit_address.h"
#include "device/hex_digit.h"

PELVAN_PER_THREAD RequestBuffer request_buffer;

namespace {

constexpr unsigned kNotFound = ~0u;

PELVAN_PER_THREAD unsigned request_length;  // index of the request text's terminator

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

RequestReading read_request(char* command_tail)
{
    RequestReading reading{RequestForm::unusable, UnusableReason::none, -1, {}};
    for (char* byte = command_tail; *byte; ++byte)
        if (*byte >= 'A' && *byte <= 'Z') *byte = static_cast<char>(*byte + 0x20);
    if (command_tail[0] == '\0') {
        reading.unusable = UnusableReason::empty;
        return reading;
    }

    const char* request = command_tail[0] == '/' ? command_tail + 1 : command_tail;
    const std::size_t length = std::strlen(request);
    // A request that does not fit is refused whole rather than cut short.
    if (length > kMaxRequestLength) {
        reading.unusable = UnusableReason::too_long;
        return reading;
    }
    std::memcpy(request_buffer.text, request, length + 1);
    request_length = static_cast<unsigned>(length);

    const unsigned c1 = find_comma(1);
    if (c1 == kNotFound) {
        const std::int32_t address = read_hex_field(0);
        if (!in_reset_range(address)) {
            // "/" alone reads as the address 0 too, but says nothing at all.
            reading.unusable = length == 0 ? UnusableReason::empty : UnusableReason::not_a_reset_address;
            return reading;
        }
        reading.form = RequestForm::reset;
        reading.address = address;
        return reading;
    }

    const unsigned c2 = find_comma(c1 + 2);
    if (c2 == kNotFound) {
        reading.unusable = UnusableReason::no_second_comma;
        return reading;
    }

    std::int32_t fields[5] = {read_hex_field(c1 + 1), read_hex_field(c2 + 1), 0, 0, 0};
    // Fields a and b are ended by a comma from their second character on,
    // fields c and d from their first: an empty c or d ends at its own comma.
    if (const unsigned c3 = find_comma(c2 + 2); c3 != kNotFound) {
        fields[2] = read_hex_field(c3 + 1);
        if (const unsigned c4 = find_comma(c3 + 1); c4 != kNotFound) {
            fields[3] = read_hex_field(c4 + 1);
            if (const unsigned c5 = find_comma(c4 + 1); c5 != kNotFound) fields[4] = read_hex_field(c5 + 1);
        }
    }
    reading.form = RequestForm::output;
    reading.address = read_hex_field(0);
    for (int index = 0; index < 5; ++index) reading.bytes[index] = static_cast<std::uint8_t>(fields[index] & 0xFF);
    return reading;
}

namespace {

RequestResult result_of(CommandResult result)
{
    switch (result) {
    case CommandResult::written: return RequestResult::written;
    case CommandResult::no_frames: return RequestResult::no_frames;
    case CommandResult::no_unit: return RequestResult::no_unit;
    case CommandResult::write_failed: return RequestResult::write_failed;
    }
    return RequestResult::no_unit;
}

// The request text as the reader saw it, cut with "..." when it does not fit.
void copy_request_text(RequestOutcome& outcome, const char* request)
{
    const std::size_t length = std::strlen(request);
    const std::size_t room = sizeof outcome.request - 1;
    if (length <= room) {
        std::memcpy(outcome.request, request, length + 1);
    } else {
        std::memcpy(outcome.request, request, room - 3);
        std::memcpy(outcome.request + room - 3, "...", 4);
    }
}

}  // namespace

RequestOutcome carry_out_request(char* command_tail)
{
    const RequestReading reading = read_request(command_tail);
    RequestOutcome outcome{};
    outcome.form = reading.form;
    outcome.unusable = reading.unusable;
    outcome.result = RequestResult::unusable;
    outcome.address = reading.address;
    copy_request_text(outcome, command_tail[0] == '/' ? command_tail + 1 : command_tail);
    if (reading.form == RequestForm::unusable) return outcome;

    CommandReport report{};
    if (reading.form == RequestForm::reset) {
        pelvan_reset(reading.address, &report);
    } else {
        const std::uint8_t* b = reading.bytes;
        // A failed output is sent once more: its slot is closed, so the second
        // call looks the unit up again.
        if (pelvan_output(reading.address, b[0], b[1], b[2], b[3], b[4], &report) == 0)
            pelvan_output(reading.address, b[0], b[1], b[2], b[3], b[4], &report);
    }
    outcome.recognised = true;
    outcome.unit_found = report.unit_open;
    outcome.result = result_of(report.result);
    outcome.written = outcome.result == RequestResult::written;
    return outcome;
}
