// The lead bytes of code page 949 (0x81-0xFE): what a Korean Windows system's
// IsDBCSLeadByte says, for forming command tails as such a system does.
#pragma once

inline bool is_cp949_lead_byte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
