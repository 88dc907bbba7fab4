// The rules that tie a device address to its slot, to the unit that answers to
// it, and to the commands that it may get. Every part of the system that needs
// one of them takes it from here.
#pragma once

#include <cstdint>
#include <cstring>

// The text that names this vendor's units in an interface path (vendor id 0x10F7).
constexpr char kUnitVendorText[] = "vid_10f7";

// The slot that serves a device address: its low byte. Bits above it play no
// part, so 0x261 and 0x361 share slot 0x61.
constexpr unsigned slot_of(std::int32_t address) { return static_cast<std::uint32_t>(address) & 0xFFu; }

// Two ranges, and they differ on purpose. The reset form of the command line
// takes the nine units 0x261-0x269 and 0x281-0x289 and shows the help window
// for every other address. A frame is written for all of 0x261-0x26F and
// 0x281-0x28F, so the output form, which checks no range of its own, reaches
// the units 0x26A-0x26F and 0x28A-0x28F as well. Callers rely on both.
constexpr bool in_reset_range(std::int32_t address)
{
    return (address >= 0x261 && address <= 0x269) || (address >= 0x281 && address <= 0x289);
}
constexpr bool takes_frames(std::int32_t address)
{
    return (address >= 0x261 && address <= 0x26F) || (address >= 0x281 && address <= 0x28F);
}

// The product pattern of a device address: "pid_02" and the two lower-case hex
// digits of its low byte, as interface paths spell product ids ("pid_0261" for
// 0x261, "pid_028f" for 0x28F), zero-terminated.
constexpr std::size_t kProductPatternSize = 9;
inline void form_product_pattern(std::int32_t address, char (&pattern)[kProductPatternSize])
{
    constexpr char kHexDigits[] = "0123456789abcdef";
    const unsigned low_byte = slot_of(address);
    std::memcpy(pattern, "pid_02", 6);
    pattern[6] = kHexDigits[low_byte >> 4];
    pattern[7] = kHexDigits[low_byte & 0xFu];
    pattern[8] = '\0';
}

// The device address whose unit an interface path names, by the same match
// as the lookup's (the vendor text and the address's product pattern): product
// id 0x02XY answers to address 0x2XY. -1 for a path that no address finds.
inline std::int32_t address_of_interface_path(const char* path)
{
    if (std::strstr(path, kUnitVendorText) == nullptr) return -1;
    for (std::int32_t address = 0x200; address <= 0x2FF; ++address) {
        char pattern[kProductPatternSize];
        form_product_pattern(address, pattern);
        if (std::strstr(path, pattern) != nullptr) return address;
    }
    return -1;
}
