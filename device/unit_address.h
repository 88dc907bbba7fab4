// The rules that tie a device address to its slot, to the unit that answers to
// it, and to the commands that it may get. Every part of the system that needs
// one of them takes it from here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

// The text that names this vendor's units in an interface path (vendor id 0x10F7).
constexpr char kUnitVendorText[] = "vid_10f7";

// The slot that serves a device address: its low byte. Bits above it play no
// part, so 0x261 and 0x361 share slot 0x61.
constexpr unsigned slot_of(std::int32_t address) { return static_cast<std::uint32_t>(address) & 0xFFu; }

// Two sets of ranges, and they differ on purpose. The reset form of the
// command line takes the nine units 0x261-0x269 and 0x281-0x289 and shows the
// help window for every other address. A frame is written for all of
// 0x261-0x26F and 0x281-0x28F, so the output form, which checks no range of its
// own, reaches the units 0x26A-0x26F and 0x28A-0x28F as well. Callers rely on
// both.
struct AddressRange {
    std::int32_t first, last;  // both included
};
constexpr AddressRange kResetRanges[2] = {{0x261, 0x269}, {0x281, 0x289}};
constexpr AddressRange kFrameRanges[2] = {{0x261, 0x26F}, {0x281, 0x28F}};

constexpr bool in_ranges(std::int32_t address, const AddressRange (&ranges)[2])
{
    return (address >= ranges[0].first && address <= ranges[0].last) ||
           (address >= ranges[1].first && address <= ranges[1].last);
}
constexpr bool in_reset_range(std::int32_t address) { return in_ranges(address, kResetRanges); }
constexpr bool takes_frames(std::int32_t address) { return in_ranges(address, kFrameRanges); }

// "0x261-0x269": a range as messages show it; format_ranges gives both,
// "0x261-0x269, 0x281-0x289".
constexpr std::size_t kRangesTextSize = 32;
inline void format_range(const AddressRange& range, char (&text)[kRangesTextSize])
{
    std::snprintf(text, sizeof text, "0x%x-0x%x", static_cast<unsigned>(range.first), static_cast<unsigned>(range.last));
}
inline void format_ranges(const AddressRange (&ranges)[2], char (&text)[kRangesTextSize])
{
    std::snprintf(text, sizeof text, "0x%x-0x%x, 0x%x-0x%x", static_cast<unsigned>(ranges[0].first),
                  static_cast<unsigned>(ranges[0].last), static_cast<unsigned>(ranges[1].first),
                  static_cast<unsigned>(ranges[1].last));
}

// "0x261", "-0x5": an address as requests spell it.
constexpr std::size_t kAddressTextSize = 16;
inline void format_address(std::int32_t address, char (&text)[kAddressTextSize])
{
    if (address < 0)
        std::snprintf(text, sizeof text, "-0x%x", 0u - static_cast<unsigned>(address));
    else
        std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(address));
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
