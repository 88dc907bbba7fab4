/*
 * Carries a request that arrives as counted bytes through the reader made for command lines, and
 * puts the outcome into words. Both public functions first copy the tail into a local, terminated
 * buffer through the same helper, so they read a tail alike. One then only reads the address,
 * while the other carries the request out and has one of two describers fill in the reason,
 * depending on whether the request was recognised.
 */
#include "device_request.h"

#include <cstdio>
#include <cstring>

#include "device/unit_address.h"
#include "request/command_tail.h"
#include "request/request.h"

namespace {

// The reader's reason for a tail that is no request, in words.
void describe_unusable(RequestOutcome& outcome)
{
    // The ranges are formatted from the same table that is passed on here by name, so the text
    // follows a change to the table.
    char reset_ranges[kRangesTextSize];
    format_ranges(kResetRanges, reset_ranges);
    switch (outcome.unusable) {
    // `none` shares the text of an empty request, so a reason is written for it too.
    case UnusableReason::none:
    case UnusableReason::empty:
        std::snprintf(outcome.reason, sizeof outcome.reason, "the request is empty");
        return;
    case UnusableReason::too_long:
        std::snprintf(outcome.reason, sizeof outcome.reason, "the request is longer than %zu bytes", kMaxRequestLength);
        return;
    case UnusableReason::not_a_reset_address:
        std::snprintf(outcome.reason, sizeof outcome.reason,
                      "the request is neither a reset (ADDRESS alone: %s) nor an output (ADDRESS,A,B[,C[,D[,E]]])",
                      reset_ranges);
        return;
    case UnusableReason::no_second_comma:
        std::snprintf(outcome.reason, sizeof outcome.reason, "an output request needs at least ADDRESS,A,B");
        return;
    }
}

// What the unit did with a recognised request, in words.
void describe_result(RequestOutcome& outcome)
{
    char name[kAddressTextSize], frame_ranges[kRangesTextSize];
    format_address(outcome.address, name);
    format_ranges(kFrameRanges, frame_ranges);
    switch (outcome.result) {
    case RequestResult::written:
        std::snprintf(outcome.reason, sizeof outcome.reason, "the frame reached unit %s", name);
        return;
    case RequestResult::no_frames:
        std::snprintf(outcome.reason, sizeof outcome.reason, "address %s takes no frames: units take them at %s", name,
                      frame_ranges);
        return;
    case RequestResult::write_failed:
        std::snprintf(outcome.reason, sizeof outcome.reason,
                      "unit %s did not take the frame (the write failed); the next request looks it up again", name);
        return;
    // Takes in the results without a case of their own, so a new result for a recognised request
    // needs its own case or gets this text.
    default:
        std::snprintf(outcome.reason, sizeof outcome.reason, "no unit with address %s is attached that opens for writing",
                      name);
        return;
    }
}

// The tail as the command line hands it to the request core, terminated in
// `text`, with the blanks ahead of it skipped as the command line skips them;
// nullptr for a tail holding a NUL byte, which no command line can carry.
char* command_tail_in(const char* tail, std::size_t length, char (&text)[kMaxRequestTail + 1])
{
    // A longer tail is cut to what `text` can hold, and a NUL byte beyond the cut is not looked
    // for. The terminator then lands at index kMaxRequestTail at most, the last place in the
    // buffer.
    if (length > kMaxRequestTail) length = kMaxRequestTail;
    if (std::memchr(tail, '\0', length) != nullptr) return nullptr;
    std::memcpy(text, tail, length);
    text[length] = '\0';
    // The result points into the caller's `text`, so it is valid only as long as that buffer.
    return skip_tail_blanks(text);
}

}  // namespace

std::int32_t address_of_tail(const char* tail, std::size_t length)
{
    char text[kMaxRequestTail + 1];
    char* command_tail = command_tail_in(tail, length, text);
    // -1 here is the same address that carry_out_tail gives for a tail with a NUL byte.
    return command_tail == nullptr ? -1 : read_request(command_tail).address;
}

RequestOutcome carry_out_tail(const char* tail, std::size_t length)
{
    char text[kMaxRequestTail + 1];
    char* command_tail = command_tail_in(tail, length, text);
    if (command_tail == nullptr) {
        // The reader never runs for this tail, so the outcome is built by hand, with its own
        // reason instead of a describer's.
        RequestOutcome outcome{};
        outcome.result = RequestResult::unusable;
        outcome.address = -1;
        std::snprintf(outcome.reason, sizeof outcome.reason, "the request holds a NUL byte");
        return outcome;
    }
    RequestOutcome outcome = carry_out_request(command_tail);
    if (outcome.recognised)
        describe_result(outcome);
    else
        describe_unusable(outcome);
    return outcome;
}
