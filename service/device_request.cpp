#include "device_request.h"

#include <cstdio>
#include <cstring>

#include "device/device_slots.h"
#include "device/hid_platform.h"
#include "device/unit_address.h"
#include "request/command_tail.h"
#include "request/request.h"

namespace {

constexpr std::size_t kReaderLimit = sizeof request_buffer.text - 1;

// "0x261", "-0x5": addresses as requests spell them.
void format_address(std::int32_t address, char (&text)[16])
{
    if (address < 0)
        std::snprintf(text, sizeof text, "-0x%x", 0u - static_cast<unsigned>(address));
    else
        std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(address));
}

void copy_request_text(RequestOutcome& outcome, const char* request)
{
    const std::size_t length = std::strlen(request);
    const std::size_t room = sizeof outcome.request - 1;
    if (length <= room) {
        std::memcpy(outcome.request, request, length + 1);
    } else {  // longer than any usable request: shown cut, with "..."
        std::memcpy(outcome.request, request, room - 3);
        std::memcpy(outcome.request + room - 3, "...", 4);
    }
}

// Why the reader found no usable request in `request` (lowercased, without
// its leading "/"): the reader's own decisions, in its order.
const char* unusable_reason(const char* request)
{
    if (request[0] == '\0') return "the request is empty";
    if (std::strlen(request) > kReaderLimit) return "the request is longer than 99 bytes";
    if (std::strchr(request + 1, ',') == nullptr)
        return "a reset request takes only the addresses 0x261-0x269 and 0x281-0x289";
    return "an output request needs at least ADDRESS,A,B";
}

// Whether an interface that the lookup would take for `address` is present
// now: its path holds the vendor text and the address's product pattern.
bool unit_is_present(std::int32_t address)
{
    char product_pattern[kProductPatternSize];
    form_product_pattern(address, product_pattern);
    HidInterfaceSet* set = hid_get_present_interfaces();
    if (set == nullptr) return false;
    bool present = false;
    for (unsigned index = 0; !present && hid_select_interface(set, index); ++index) {
        char* path = hid_get_interface_path(set);
        if (path == nullptr) continue;
        present = std::strstr(path, kUnitVendorText) != nullptr && std::strstr(path, product_pattern) != nullptr;
        hid_free_interface_path(path);
    }
    hid_destroy_interface_set(set);
    return present;
}

}  // namespace

unsigned open_unit_count()
{
    unsigned count = 0;
    for (const DeviceSlot& slot : device_slot_table.slots) count += slot.open_state == 1;
    return count;
}

RequestOutcome carry_out_tail(const char* tail, std::size_t length)
{
    RequestOutcome outcome{};
    outcome.result = RequestResult::unusable;
    outcome.address = -1;
    if (length > kMaxRequestTail) length = kMaxRequestTail;
    if (std::memchr(tail, '\0', length) != nullptr) {
        std::snprintf(outcome.reason, sizeof outcome.reason, "the request holds a NUL byte");
        return outcome;
    }
    char text[kMaxRequestTail + 1];
    std::memcpy(text, tail, length);
    text[length] = '\0';

    // The blanks ahead of the tail are skipped as the command line skips them.
    char* command_tail = skip_tail_blanks(text);
    const int handled = carry_out_request(command_tail);  // lowercases command_tail in place
    const char* request = command_tail[0] == '/' ? command_tail + 1 : command_tail;
    copy_request_text(outcome, request);

    if (handled == 0) {
        std::snprintf(outcome.reason, sizeof outcome.reason, "%s", unusable_reason(request));
        return outcome;
    }

    // The reader left the request in request_buffer: its address is field 0.
    const std::int32_t address = read_hex_field(0);
    const DeviceSlot& slot = device_slot_table.slots[slot_of(address)];
    outcome.recognised = true;
    outcome.address = address;
    char name[16];
    format_address(address, name);
    if (!takes_frames(address)) {
        outcome.result = RequestResult::no_frames;
        std::snprintf(outcome.reason, sizeof outcome.reason,
                      "address %s takes no frames: units take them at 0x261-0x26f and 0x281-0x28f", name);
    } else if (slot.open_state == 1) {
        outcome.written = true;
        outcome.result = RequestResult::written;
        std::snprintf(outcome.reason, sizeof outcome.reason, "the frame reached unit %s", name);
    } else if (slot.device_handle != kNoHidHandle && unit_is_present(address)) {
        // A failed write closes the slot but leaves its handle for the next
        // lookup; a lookup that found no interface at all leaves it too, so
        // the unit must still be listed for the write to be the failure.
        outcome.result = RequestResult::write_failed;
        std::snprintf(outcome.reason, sizeof outcome.reason,
                      "unit %s did not take the frame (the write failed); the next request looks it up again", name);
    } else {
        outcome.result = RequestResult::no_unit;
        std::snprintf(outcome.reason, sizeof outcome.reason,
                      "no unit with address %s is attached that opens for writing (see GET /v1/units)", name);
    }
    return outcome;
}
