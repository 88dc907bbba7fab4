// read_hidraw_link_target on any bytes. Input: the entry's name, a newline,
// then the link target (held in a buffer of exactly its size, so a read past
// its end is caught). When it reads the target, what it reports must hold.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/hidraw_link_target.h"

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

// The low 16 bits of the hex number in text[0, length).
std::uint16_t low_bits(const std::string& text)
{
    return static_cast<std::uint16_t>(std::strtoull(text.c_str(), nullptr, 16) & 0xFFFFu);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* newline = static_cast<const std::uint8_t*>(std::memchr(data, '\n', size));
    if (newline == nullptr) return 0;
    const std::string name(reinterpret_cast<const char*>(data), static_cast<std::size_t>(newline - data));
    if (name.find('\0') != std::string::npos) return 0;
    const std::size_t length = size - static_cast<std::size_t>(newline - data) - 1;
    std::vector<char> target(newline + 1, data + size);

    HidrawLinkTarget link;
    if (!read_hidraw_link_target(target.data(), length, name.c_str(), &link)) return 0;

    const std::string text(target.data(), length);
    require(text.compare(0, 14, "../../devices/") == 0 && link.devpath_offset == 5);
    require(link.node_offset < length && text.substr(link.node_offset) == name);
    require(name.size() > 6 && name.compare(0, 6, "hidraw") == 0 &&
            name.find_first_not_of("0123456789", 6) == std::string::npos);
    require(text.compare(link.node_offset - 8, 8, "/hidraw/") == 0);
    const std::string devpath = text.substr(5);
    require(text.find('\0') == std::string::npos && devpath.find("//") == std::string::npos &&
            devpath.find("/./") == std::string::npos && devpath.find("/../") == std::string::npos);

    // The hid device's name: bus, vendor, product, counter.
    const std::size_t hid_end = link.node_offset - 8;
    const std::size_t hid_start = text.rfind('/', hid_end - 1) + 1;
    require(hid_start > 14);  // behind "devices" and one parent at least
    const std::string hid = text.substr(hid_start, hid_end - hid_start);
    const std::size_t first = hid.find(':'), second = hid.find(':', first + 1), dot = hid.find('.');
    require(first == 4 && second != std::string::npos && dot != std::string::npos && second < dot);
    require(hid.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos);
    require(link.vendor == low_bits(hid.substr(first + 1, second - first - 1)));
    require(link.product == low_bits(hid.substr(second + 1, dot - second - 1)));
    return 0;
}
