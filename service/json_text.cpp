/*
 * Turns raw bytes into a JSON string literal in one pass, appended to what the caller already has
 * in the buffer. Bytes below 0x80 are decided one at a time; a byte from 0x80 up goes to the UTF-8
 * check, whose answer is either the number of bytes to copy whole or 0, for a byte to replace.
 */
#include "json_text.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at `at` (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0 when there is none.
std::size_t utf8_sequence_length(const unsigned char* at, std::size_t left)
{
    const unsigned char lead = at[0];
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a lower second byte would be an overlong form; after ED a higher one would be a
        // surrogate, as in ED A0 80 (U+D800).
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length is tested first, so a C3 that ends the text gives 0 without a read past the end.
    if (left < length || at[1] < low || at[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (at[i] < 0x80 || at[i] > 0xBF) return 0;
    return length;
}

}  // namespace

void append_json_string(std::string& out, const char* text, std::size_t length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    out += '"';
    for (std::size_t i = 0; i < length;) {
        const unsigned char byte = bytes[i];
        if (byte >= 0x80) {
            const std::size_t sequence = utf8_sequence_length(bytes + i, length - i);
            if (sequence == 0) {
                out += "\\ufffd";
                // Skips one byte alone, so that the next is judged afresh: E2 82 41 becomes two
                // U+FFFD and then "A".
                ++i;
            } else {
                out.append(text + i, sequence);
                i += sequence;
            }
            continue;
        }
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                out += escaped;
            } else {
                out += static_cast<char>(byte);
            }
        }
        ++i;
    }
    out += '"';
}

void append_json_string(std::string& out, const std::string& text) { append_json_string(out, text.data(), text.size()); }
