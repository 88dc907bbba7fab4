#include "hidraw_link_target.h"

#include <cstring>

#include "hex_digit.h"

namespace {

constexpr char kPrefix[] = "../../devices/";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;

// Reads 4 to `max_digits` hex digits at `text` up to `end`, then expects
// `stop` (or the end when `stop` is 0). Advances `text` past the stop.
bool read_hex(const char*& text, const char* end, unsigned max_digits, char stop, std::uint32_t* value)
{
    std::uint32_t number = 0;
    unsigned digits = 0;
    for (; text < end && hex_digit_value(static_cast<unsigned char>(*text)) >= 0; ++text, ++digits) {
        if (digits == max_digits) return false;
        number = number * 16 + static_cast<std::uint32_t>(hex_digit_value(static_cast<unsigned char>(*text)));
    }
    if (digits < 4) return false;
    if (stop != 0) {
        if (text == end || *text != stop) return false;
        ++text;
    } else if (text != end) {
        return false;
    }
    *value = number;
    return true;
}

// The kernel names a hid device "%04X:%04X:%04X.%04X" of its bus (16 bits),
// vendor, product (32 bits each) and a counter: so 4 digits or more each.
bool read_hid_device_name(const char* name, const char* end, std::uint32_t* vendor, std::uint32_t* product)
{
    std::uint32_t bus, instance;
    return read_hex(name, end, 4, ':', &bus) && read_hex(name, end, 8, ':', vendor) &&
           read_hex(name, end, 8, '.', product) && read_hex(name, end, 8, 0, &instance);
}

bool is_node_name(const char* name)
{
    if (std::strncmp(name, "hidraw", 6) != 0) return false;
    const char* digits = name + 6;
    std::size_t count = 0;
    while (digits[count] >= '0' && digits[count] <= '9') ++count;
    return count > 0 && count <= 10 && digits[count] == '\0';
}

}  // namespace

bool read_hidraw_link_target(const char* target, std::size_t length, const char* name, HidrawLinkTarget* result)
{
    if (!is_node_name(name)) return false;
    if (length <= kPrefixLength || std::memcmp(target, kPrefix, kPrefixLength) != 0) return false;

    // The components behind "../../", each neither empty nor "." nor "..";
    // the last three kept: the hid device, "hidraw", the node.
    const char* const end = target + length;
    const char* component[3] = {nullptr, nullptr, nullptr};
    std::size_t size[3] = {0, 0, 0};
    std::size_t count = 0;
    for (const char* start = target + 6;;) {
        const char* stop = static_cast<const char*>(std::memchr(start, '/', static_cast<std::size_t>(end - start)));
        const bool last = stop == nullptr;
        if (last) stop = end;
        const std::size_t component_length = static_cast<std::size_t>(stop - start);
        if (component_length == 0 || (start[0] == '.' && (component_length == 1 || (component_length == 2 && start[1] == '.'))))
            return false;
        if (std::memchr(start, '\0', component_length) != nullptr) return false;
        component[0] = component[1];
        size[0] = size[1];
        component[1] = component[2];
        size[1] = size[2];
        component[2] = start;
        size[2] = component_length;
        ++count;
        if (last) break;
        start = stop + 1;
    }
    // "devices", at least one parent, the hid device, "hidraw", the node.
    if (count < 5) return false;
    const std::size_t name_length = std::strlen(name);
    if (size[2] != name_length || std::memcmp(component[2], name, name_length) != 0) return false;
    if (size[1] != 6 || std::memcmp(component[1], "hidraw", 6) != 0) return false;
    std::uint32_t vendor, product;
    if (!read_hid_device_name(component[0], component[0] + size[0], &vendor, &product)) return false;

    result->devpath_offset = 5;  // the '/' in front of "devices"
    result->node_offset = static_cast<std::size_t>(component[2] - target);
    result->vendor = static_cast<std::uint16_t>(vendor & 0xFFFFu);
    result->product = static_cast<std::uint16_t>(product & 0xFFFFu);
    return true;
}
